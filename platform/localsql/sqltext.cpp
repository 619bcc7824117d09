/*
 * Reads SQL text as a flat list of tokens, without building a syntax tree, and answers two
 * separate questions from it: which tables are named and where, and which upper-case LIKE
 * conditions can become a function call. Each token keeps its byte span in the source, so results
 * point into, or are copied from, the text as the caller wrote it. The two passes share only the
 * tokenizer and keep no state between calls. Spans found in one text do not fit its rewritten
 * form, so they must be found again after a rewrite.
 */
#include "platform/localsql/sqltext.h"

#include <cctype>
#include <initializer_list>

#include "platform/text/text.h"

namespace platform::localsql {
namespace {

// Numbers come out as Word, and a bare ? as Punct; Param needs a name or number after its sign.
enum class Kind { Word, Quoted, String, Param, Punct, End };

// The half-open range [begin, end) includes quotes and parameter signs. For a Param the text stays
// empty, so its spelling has to be taken from the span.
struct Token {
    Kind kind = Kind::End;
    size_t begin = 0, end = 0;
    std::string text;   // word text, or the unquoted identifier
};

// Bytes from 0x80 up count as letters, which keeps names with non-ASCII letters in one token
// whatever the encoding. The cast matters: isalnum is undefined for a negative char.
bool IsWordChar(char c) {
    auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
}

std::vector<Token> Tokenize(std::string_view s) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        // Comments leave no token, so a FROM or a quote inside one cannot be taken for SQL. A
        // single minus or slash falls through to Punct.
        if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            while (i < s.size() && s[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            size_t e = s.find("*/", i + 2);
            i = e == std::string_view::npos ? s.size() : e + 2;
            continue;
        }
        Token t;
        t.begin = i;
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            char close = c == '[' ? ']' : c;
            t.kind = c == '\'' ? Kind::String : Kind::Quoted;
            ++i;
            while (i < s.size()) {
                if (s[i] == close) {
                    // A doubled quote stands for one: 'it''s' gives the text it's. Brackets have
                    // no such escape, so the first ] closes. An unclosed quote runs to the end of
                    // the text.
                    if (close != ']' && i + 1 < s.size() && s[i + 1] == close) {
                        t.text += close;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                t.text += s[i++];
            }
        } else if ((c == ':' || c == '@' || c == '?') && i + 1 < s.size() && IsWordChar(s[i + 1])) {
            t.kind = Kind::Param;
            ++i;
            while (i < s.size() && IsWordChar(s[i])) ++i;
        } else if (IsWordChar(c)) {
            t.kind = Kind::Word;
            while (i < s.size() && IsWordChar(s[i])) ++i;
            t.text = std::string(s.substr(t.begin, i - t.begin));
        } else {
            // One character per token, so || arrives as two tokens.
            t.kind = Kind::Punct;
            t.text = std::string(1, c);
            ++i;
        }
        t.end = i;
        out.push_back(std::move(t));
    }
    // The closing End token lets the passes look one token past any other token without a bounds
    // check.
    Token end;
    end.begin = end.end = s.size();
    out.push_back(end);
    return out;
}

// Only bare words match; a quoted "from" remains a name.
bool Is(const Token& t, const char* word) { return t.kind == Kind::Word && SameText(t.text, word); }

// Words that end a table reference instead of naming its alias.
bool IsClauseWord(const Token& t) {
    static const char* const kWords[] = {"WHERE", "LEFT",   "RIGHT", "FULL",      "INNER", "OUTER",  "CROSS",
                                         "NATURAL", "JOIN", "ON",    "USING",     "GROUP", "ORDER",  "HAVING",
                                         "LIMIT",  "UNION", "EXCEPT", "INTERSECT", "SET",  "WINDOW", "INDEXED",
                                         "NOT",    "VALUES", "SELECT", "DEFAULT",  "RETURNING", "AS"};
    if (t.kind != Kind::Word) return false;
    for (const char* w : kWords)
        if (SameText(t.text, w)) return true;
    return false;
}

}  // namespace

std::vector<TableRef> FindTableRefs(std::string_view sql) {
    std::vector<Token> tok = Tokenize(sql);
    std::vector<TableRef> refs;
    // Per parenthesis depth: whether a comma there starts another table of
    // a FROM list.
    std::vector<bool> inFrom(1, false);

    size_t i = 0;
    // Reads one reference at i and moves past it, leaving any alias to the main loop. On false
    // nothing is recorded: for a subquery i stays on its parenthesis, which the main loop then
    // opens as a new depth.
    auto parseRef = [&](bool target) -> bool {
        // A reference: a quoted name, or words joined by dots (Code.dbf).
        const Token& first = tok[i];
        TableRef ref;
        ref.begin = first.begin;
        ref.target = target;
        if (first.kind == Kind::Quoted) {
            ref.name = first.text;
            ref.end = first.end;
            ++i;
        } else if (first.kind == Kind::Word && !IsClauseWord(first)) {
            ref.name = first.text;
            ref.end = first.end;
            ++i;
            // The dot and the next word must touch what precedes them, so Code.dbf is one name
            // with one span.
            while (tok[i].kind == Kind::Punct && tok[i].text == "." && tok[i].begin == ref.end &&
                   tok[i + 1].kind == Kind::Word && tok[i + 1].begin == tok[i].end) {
                ref.name += "." + tok[i + 1].text;
                ref.end = tok[i + 1].end;
                i += 2;
            }
            if (tok[i].kind == Kind::Punct && tok[i].text == "(") return false;   // a function, not a table
        } else {
            return false;
        }
        if (Is(tok[i], "AS") || tok[i].kind == Kind::Quoted || (tok[i].kind == Kind::Word && !IsClauseWord(tok[i])))
            ref.hasAlias = true;
        refs.push_back(std::move(ref));
        return true;
    };

    while (tok[i].kind != Kind::End) {
        const Token& t = tok[i];
        if (t.kind == Kind::Punct && t.text == "(") {
            inFrom.push_back(false);
            ++i;
            continue;
        }
        if (t.kind == Kind::Punct && t.text == ")") {
            // The bottom entry is never popped, so back() stays valid even with a stray closing
            // parenthesis.
            if (inFrom.size() > 1) inFrom.pop_back();
            ++i;
            continue;
        }
        if (t.kind == Kind::Punct && t.text == "," && inFrom.back()) {
            ++i;
            parseRef(false);
            continue;
        }
        if (Is(t, "FROM") || Is(t, "JOIN")) {
            // DELETE has to be the token just before FROM; the FROM of a SELECT gives a table that
            // is only read.
            bool deleteFrom = Is(t, "FROM") && i > 0 && Is(tok[i - 1], "DELETE");
            ++i;
            inFrom.back() = true;
            parseRef(deleteFrom);
            continue;
        }
        if (Is(t, "UPDATE") || (Is(t, "INTO") && i > 0 && (Is(tok[i - 1], "INSERT") || Is(tok[i - 1], "REPLACE")))) {
            ++i;
            // UPDATE OR IGNORE ...
            if (Is(tok[i], "OR")) i += 2;
            // In an upsert's DO UPDATE SET, SET is a clause word, so no table is recorded here.
            parseRef(true);
            inFrom.back() = false;
            continue;
        }
        // Join words and AS keep the list open: in FROM a LEFT JOIN b, c the comma still
        // introduces c. WHERE or ORDER closes it, so the commas of ORDER BY x, y name no tables.
        if (IsClauseWord(t) && !Is(t, "LEFT") && !Is(t, "RIGHT") && !Is(t, "INNER") && !Is(t, "OUTER") &&
            !Is(t, "CROSS") && !Is(t, "NATURAL") && !Is(t, "FULL") && !Is(t, "AS") && !Is(t, "JOIN"))
            inFrom.back() = false;
        ++i;
    }
    return refs;
}

std::string RewriteUpperLike(std::string_view sql) {
    const std::vector<Token> tok = Tokenize(sql);
    auto isWord = [&](size_t i, std::initializer_list<const char*> words) {
        for (const char* w : words)
            if (Is(tok[i], w)) return true;
        return false;
    };
    auto isPunct = [&](size_t i, const char* text) { return tok[i].kind == Kind::Punct && tok[i].text == text; };
    // Where a condition of its own begins: nothing before it binds to its
    // left side. The AND of a BETWEEN ends a bound, not a condition.
    std::vector<bool> betweenAnd(tok.size(), false);
    {
        // Counts the BETWEENs still waiting for their AND, per parenthesis depth. In x BETWEEN 1
        // AND 5 AND y the first AND is marked and the second is a plain one.
        std::vector<int> open(1, 0);
        for (size_t i = 0; i < tok.size(); ++i) {
            if (isPunct(i, "(")) open.push_back(0);
            else if (isPunct(i, ")") && open.size() > 1) open.pop_back();
            else if (Is(tok[i], "BETWEEN")) ++open.back();
            else if (Is(tok[i], "AND") && open.back() > 0) {
                --open.back();
                betweenAnd[i] = true;
            }
        }
    }
    auto starts = [&](size_t i) {
        return (isWord(i, {"WHERE", "AND", "OR", "ON", "HAVING", "WHEN", "THEN", "ELSE"}) && !betweenAnd[i]) ||
               isPunct(i, "(") || isPunct(i, ",");
    };
    // What may follow the pattern. ESCAPE or an operator such as || is not listed, so those
    // conditions stay as written.
    auto ends = [&](size_t i) {
        return tok[i].kind == Kind::End || isPunct(i, ")") || isPunct(i, ",") || isPunct(i, ";") ||
               isWord(i, {"AND", "OR", "ORDER", "GROUP", "HAVING", "LIMIT", "THEN", "WHEN", "ELSE", "END", "UNION",
                          "EXCEPT", "INTERSECT", "WINDOW"});
    };
    std::string out;
    size_t copied = 0;
    for (size_t i = 1; i + 1 < tok.size(); ++i) {
        if (!Is(tok[i], "UPPER") || !isPunct(i + 1, "(")) continue;
        // NOT binds looser than LIKE, so NOT may stand before the call and still negate the whole
        // result.
        const bool before = starts(i - 1) || (Is(tok[i - 1], "NOT") && i >= 2 && starts(i - 2));
        if (!before) continue;
        // The column: a name, or names joined by dots (alias.field).
        size_t j = i + 2;
        const size_t first = j;
        for (int parts = 0;; ++parts) {
            // At most three names are taken, as in Code.dbf.Name. Zero marks failure, since a real
            // j is at least 3 here.
            if (parts == 3 || (tok[j].kind != Kind::Word && tok[j].kind != Kind::Quoted)) {
                j = 0;
                break;
            }
            ++j;
            if (!isPunct(j, ".")) break;
            ++j;
        }
        // NOT LIKE fails this test, because NOT is then the token after the parenthesis.
        if (j == 0 || !isPunct(j, ")") || !Is(tok[j + 1], "LIKE")) continue;
        const size_t last = j - 1, rhs = j + 2;
        if (rhs >= tok.size() || !(tok[rhs].kind == Kind::Param || tok[rhs].kind == Kind::String || isPunct(rhs, "?")))
            continue;
        if (rhs + 1 >= tok.size() || !ends(rhs + 1)) continue;
        // WHERE Upper(c.Name) LIKE :N becomes WHERE upper_like(c.Name, :N). Column and pattern are
        // copied by span, not from the token text, which has lost its quotes and is empty for a
        // parameter.
        out.append(sql.substr(copied, tok[i].begin - copied));
        out += "upper_like(";
        out.append(sql.substr(tok[first].begin, tok[last].end - tok[first].begin));
        out += ", ";
        out.append(sql.substr(tok[rhs].begin, tok[rhs].end - tok[rhs].begin));
        out += ")";
        // Copying and scanning both resume after the pattern, so several conditions in one text
        // are each rewritten once.
        copied = tok[rhs].end;
        i = rhs;
    }
    out.append(sql.substr(copied));
    return out;
}

}  // namespace platform::localsql
