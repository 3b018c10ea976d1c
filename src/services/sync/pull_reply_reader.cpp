#include "services/sync/pull_reply_reader.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace orlumo {

namespace {

using Json = nlohmann::ordered_json;

// Builds the envelope as the parser reads it, like the library's own tree builder, except that the
// elements of the rows list leave as soon as they are complete.
class RowsOnTheWay final : public nlohmann::json_sax<Json> {
public:
    RowsOnTheWay(std::string_view rowsKey, int deepest, const std::function<void(Json &&)> &onRow)
        : _rowsKey(rowsKey), _deepest(deepest), _onRow(onRow)
    {
    }

    Json root;
    bool tooDeep = false;

    bool null() override { return value(nullptr); }
    bool boolean(bool v) override { return value(v); }
    bool number_integer(number_integer_t v) override { return value(v); }
    bool number_unsigned(number_unsigned_t v) override { return value(v); }
    bool number_float(number_float_t v, const string_t &) override { return value(v); }
    bool string(string_t &v) override { return value(std::move(v)); }
    bool binary(binary_t &v) override { return value(Json::binary(std::move(v))); }

    bool start_object(std::size_t) override { return open(Json::object(), false); }
    bool start_array(std::size_t) override
    {
        // data.<rowsKey>: the list right under the envelope's "data" object.
        const bool rows = _stack.size() == 2 && _stack[0]->is_object() && _keys[0] == "data" &&
                          _stack[1]->is_object() && _keys[1] == _rowsKey;
        return open(Json::array(), rows);
    }
    bool key(string_t &k) override
    {
        _keys.back() = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t at, const std::string &, const nlohmann::detail::exception &e) override
    {
        throw std::runtime_error("the reply is not JSON at byte " + std::to_string(at) + ": " + e.what());
    }

private:
    // Where the next value goes: the root, the end of the open list, or the open object's current key.
    template <typename V> Json *place(V &&v)
    {
        if (_stack.empty()) {
            root = Json(std::forward<V>(v));
            return &root;
        }
        Json *top = _stack.back();
        if (top->is_array()) {
            top->emplace_back(std::forward<V>(v));
            return &top->back();
        }
        Json &slot = (*top)[_keys.back()];
        slot = Json(std::forward<V>(v));
        return &slot;
    }
    template <typename V> bool value(V &&v)
    {
        place(std::forward<V>(v));
        handOnRow();
        return true;
    }
    bool open(Json &&container, bool rows)
    {
        if (int(_stack.size()) + 1 > _deepest) {
            tooDeep = true;
            return false;
        }
        Json *at = place(std::move(container));
        _stack.push_back(at);
        _keys.emplace_back();
        if (rows)
            _rows = at;
        return true;
    }
    bool close()
    {
        // The list's place may move once the data object takes further keys.
        if (_stack.back() == _rows)
            _rows = nullptr;
        _stack.pop_back();
        _keys.pop_back();
        handOnRow();
        return true;
    }
    // A complete element of the rows list goes on its way; the list stays empty.
    void handOnRow()
    {
        if (_rows && !_stack.empty() && _stack.back() == _rows && !_rows->empty()) {
            Json row = std::move(_rows->back());
            _rows->clear();
            _onRow(std::move(row));
        }
    }

    std::string _rowsKey;
    int _deepest;
    const std::function<void(Json &&)> &_onRow;
    std::vector<Json *> _stack;
    std::vector<std::string> _keys;
    Json *_rows = nullptr;
};

} // namespace

namespace {

template <typename Input>
Json readWith(Input &&input, std::string_view rowsKey, int deepest, const std::function<void(Json &&row)> &onRow)
{
    RowsOnTheWay reader(rowsKey, deepest, onRow);
    const bool read = Json::sax_parse(std::forward<Input>(input), &reader);
    if (reader.tooDeep)
        throw std::runtime_error("the reply is nested deeper than " + std::to_string(deepest) + " levels");
    if (!read)
        throw std::runtime_error("the reply is not JSON");
    return std::move(reader.root);
}

} // namespace

Json readPullReply(std::string_view body, std::string_view rowsKey, int deepest,
                   const std::function<void(Json &&row)> &onRow)
{
    return readWith(body, rowsKey, deepest, onRow);
}

Json readPullReply(std::istream &body, std::string_view rowsKey, int deepest,
                   const std::function<void(Json &&row)> &onRow)
{
    return readWith(body, rowsKey, deepest, onRow);
}

} // namespace orlumo
