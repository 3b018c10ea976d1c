/*
 * Gives out a JSON export in pieces: next() moves _step from the text before, through the
 * companies, to the text after, and rest() drains that same state.
 */
#include "services/records/export_text.h"

#include "models/company.h"

#include <utility>

namespace orlumo {

ExportText::ExportText(std::string before, std::shared_ptr<const std::vector<Company>> companies, std::string after)
    : _before(std::move(before)), _companies(std::move(companies)), _after(std::move(after))
{
}

void ExportText::enclose(const std::string &before, const std::string &after)
{
    // Has to run before the first next(), since step 0 empties _before for good.
    _before.insert(0, before);
    _after += after;
}

std::string ExportText::next()
{
    for (;;) {
        std::string piece;
        switch (_step) {
        case 0:
            piece = std::exchange(_before, {});
            _step = _companies ? 1 : 2;
            break;
        case 1:
            if (_at < _companies->size()) {
                piece = _at == 0 ? "[" : ",";
                // Two companies give "[{…}", ",{…}" and "]".
                piece += kovra::Value((*_companies)[_at++].toMap()).toJsonText();
            } else {
                piece = _at == 0 ? "[]" : "]";
                _companies.reset();
                _step = 2;
            }
            break;
        case 2:
            piece = std::exchange(_after, {});
            _step = 3;
            break;
        default:
            return {};
        }
        // Empty means the end to the reader, so an empty _before or _after is stepped over.
        if (!piece.empty())
            return piece;
    }
}

std::string ExportText::rest()
{
    std::string all;
    for (std::string piece = next(); !piece.empty(); piece = next())
        all += piece;
    return all;
}

} // namespace orlumo
