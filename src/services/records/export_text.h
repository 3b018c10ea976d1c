#pragma once

#include <memory>
#include <string>
#include <vector>

namespace orlumo {

class Company;

// The record store's export as JSON text, given a piece at a time as it is read: the companies' map
// forms are made and written one at a time by the reader (on whatever thread reads), from copies taken
// when the export was made, so a large office's forms are never all held at once. The pieces joined
// are the text of the export's map. Read on one thread at a time.
class ExportText {
public:
    ExportText() = default;
    explicit ExportText(std::string whole) : _before(std::move(whole)) {}
    // The text around a list of companies: before + the list + after.
    ExportText(std::string before, std::shared_ptr<const std::vector<Company>> companies, std::string after);

    // Puts before in front of the text and after behind it.
    void enclose(const std::string &before, const std::string &after);
    // The next piece; empty once everything was given.
    std::string next();
    // Whatever is left, at once.
    std::string rest();

private:
    std::string _before;
    std::shared_ptr<const std::vector<Company>> _companies; // none: no list of them
    std::string _after;
    std::size_t _at = 0;
    int _step = 0;
};

} // namespace orlumo
