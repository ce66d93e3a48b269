/*
 * Builds the menu template in two steps: a recursive-descent parser reads the text into a tree of
 * Items, then a writer walks that tree and emits the bytes. The tree is needed because the last
 * item of a level carries an end flag, and which item is last is known only when the level closes.
 * Parse errors are thrown as strings and caught in the entry function, which replaces the caller's
 * bytes only after both steps have succeeded.
 */
#include "platform/resources/script/MenuScript.h"

#include "platform/resources/script/ScriptLexer.h"
#include "platform/text/WideText.h"

namespace velmor {
namespace {

using script::CScript;
using script::CWriter;
using script::Token;

constexpr uint32_t kMfPopup = 0x10;
constexpr uint32_t kMfEnd = 0x80;
// Bounds the recursion of both the parser and the writer; the menu itself is depth 0, so popups
// may nest 32 levels below it.
constexpr int kMaxDepth = 32;

const std::map<std::string, uint32_t>& OptionNames()
{
    static const std::map<std::string, uint32_t> names = {
        {"GRAYED", 0x1}, {"INACTIVE", 0x2}, {"CHECKED", 0x8}, {"MENUBARBREAK", 0x20}, {"MENUBREAK", 0x40},
        {"HELP", 0x4000},
    };
    return names;
}

struct Item {
    uint32_t flags = 0;
    uint32_t id = 0;
    std::u16string text;
    std::vector<Item> children;
};

// Works on the raw token because the escapes must be resolved on the bytes before the text is
// widened.
std::u16string MenuText(CScript& in)
{
    if (in.Peek().kind != Token::String) in.Fail("expected a quoted text");
    const std::string raw = in.Take().text;
    std::string text;
    for (size_t i = 0; i < raw.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is kept as it stands.
        if (raw[i] != '\\' || i + 1 >= raw.size()) {
            text += raw[i];
            continue;
        }
        switch (raw[++i]) {
        case 't': text += '\t'; break;
        case 'a': text += '\b'; break;  // the rest of the text aligns right
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case '\\': text += '\\'; break;
        case '"': text += '"'; break;
        default: in.Fail(std::string("unknown escape \\") + raw[i]);
        }
    }
    return Wide_FromAnsi(text);
}

// Options after the text (and id): names, each after a comma or a space.
uint32_t Options(CScript& in)
{
    uint32_t flags = 0;
    for (;;) {
        if (in.IsPunct(',')) in.Take();
        // Item and block keywords are names too; without this test the next item's MENUITEM would
        // be looked up as an option and refused.
        if (in.Peek().kind != Token::Name || in.IsName("MENUITEM") || in.IsName("POPUP") || in.IsName("BEGIN") ||
            in.IsName("END"))
            return flags;
        std::string upper = in.Peek().text;
        for (char& c : upper) c = char(std::toupper(uint8_t(c)));
        auto it = OptionNames().find(upper);
        if (it == OptionNames().end()) in.Fail("unknown option " + in.Peek().text);
        // GRAYED, CHECKED gives 0x1 | 0x8 = 0x9; order and repeats make no difference.
        flags |= it->second;
        in.Take();
    }
}

bool IsBegin(CScript& in) { return in.IsName("BEGIN") || in.IsPunct('{'); }
bool IsEnd(CScript& in) { return in.IsName("END") || in.IsPunct('}'); }

// Reads one level from its BEGIN through its END and recurses for each popup. The result is never
// empty, which the writer relies on: an empty level would have no item to carry the end flag.
std::vector<Item> Block(CScript& in, int depth)
{
    if (depth > kMaxDepth) in.Fail("menus nest too deep");
    if (!IsBegin(in)) in.Fail("expected BEGIN");
    in.Take();
    std::vector<Item> items;
    while (!IsEnd(in)) {
        Item item;
        if (in.IsName("MENUITEM")) {
            in.Take();
            // A separator keeps zero flags, a zero id and an empty text, which together are how
            // the template marks it.
            if (in.IsName("SEPARATOR")) {
                in.Take();
            } else {
                item.text = MenuText(in);
                in.Expect(',');
                const int64_t id = in.Number();
                // The id is written as one 16-bit word, so a larger one would lose its upper bits.
                if (id < 0 || id > 0xFFFF) in.Fail("command id out of range");
                item.id = uint32_t(id);
                item.flags = Options(in);
            }
        } else if (in.IsName("POPUP")) {
            in.Take();
            item.text = MenuText(in);
            item.flags = Options(in) | kMfPopup;
            item.children = Block(in, depth + 1);
        } else {
            in.Fail(in.Peek().kind == Token::End ? "the menu has no END" : "expected MENUITEM, POPUP or END");
        }
        items.push_back(std::move(item));
    }
    in.Take();
    if (items.empty()) in.Fail("a menu needs an item");
    return items;
}

void Write(CWriter& out, const std::vector<Item>& items)
{
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        // The end flag goes on the last item of each level. A lone popup "File" holding only
        // "Open" with id 100 becomes 0x90, "File", 0, then 0x80, 100, "Open", 0.
        out.U16(item.flags | (i + 1 == items.size() ? kMfEnd : 0));
        // A popup has no id word; its children follow its text directly.
        if (!(item.flags & kMfPopup)) out.U16(item.id);
        out.Sz(item.text);
        if (item.flags & kMfPopup) Write(out, item.children);
    }
}

}  // namespace

bool MenuScript_Compile(std::string_view text, uint32_t& id, std::vector<uint8_t>& out, std::string& error)
{
    try {
        // Constructed inside the try because the scanner reads its first token at once and may
        // already throw.
        CScript in(text);
        id = uint32_t(in.Number());
        in.ExpectName("MENU");
        const std::vector<Item> items = Block(in, 0);
        if (in.Peek().kind != Token::End) in.Fail("text after the menu's END");
        CWriter writer;
        writer.U16(0);  // version
        writer.U16(0);  // no extra header
        Write(writer, items);
        out = std::move(writer.bytes);
        return true;
    } catch (const std::string& message) {
        error = message;
        return false;
    }
}

}  // namespace velmor
