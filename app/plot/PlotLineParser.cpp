/*
 * Decides what a line of device text is: a row of numbers, named pairs, a header, or nothing for
 * the plot. SplitFields cuts the line, Classify sorts each field, and ParsePlotLine gathers
 * numbers, names and pairs side by side while noting which kinds it met. Only at the end does it
 * pick the line's kind from those notes and clear the lists that don't belong to it.
 * ParsePlotNumber settles what counts as a number, both for whole fields and for the value in a
 * pair.
 */
#include "PlotLineParser.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

constexpr double Gap = std::numeric_limits<double>::quiet_NaN();

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// NUL bytes at the ends go like blanks. One left inside a field keeps it from reading as a number.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (IsBlank(text.front()) || text.front() == '\0'))
        text.remove_prefix(1);
    while (!text.empty() && (IsBlank(text.back()) || text.back() == '\0'))
        text.remove_suffix(1);
    return text;
}

// Folds ASCII capitals in text only, so lower must already be in lower case.
bool SameLetters(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
        if (c != lower[i])
            return false;
    }
    return true;
}

// A field and what it holds.
struct TField {
    enum class TKind { Empty, Number, Gap, Word, Pair };
    TKind Kind;
    double Value = 0;
    std::string_view Name; // of a pair
    std::string_view Text; // the value's text of a pair
};

// The number test comes first; then the first ':' or '=' splits a pair, so "a:b=5" is name "a"
// with text "b=5". A mark at the very start leaves no name, and "=5" is a word.
TField Classify(std::string_view text) {
    if (text.empty())
        return {TField::TKind::Empty, 0, {}, {}};
    double value = 0;
    bool gap = false;
    if (ParsePlotNumber(text, value, gap))
        return {gap ? TField::TKind::Gap : TField::TKind::Number, value, {}, {}};
    const size_t mark = text.find_first_of(":=");
    if (mark != std::string_view::npos && mark > 0) {
        const std::string_view name = Trim(text.substr(0, mark));
        if (!name.empty())
            return {TField::TKind::Pair, 0, name, Trim(text.substr(mark + 1))};
    }
    return {TField::TKind::Word, 0, {}, {}};
}

// Fields at commas, semicolons and tabs when the line has any (spaces are
// then part of a field, as in "Air temp"), else at runs of spaces.
template <typename F> void SplitFields(std::string_view line, F&& onField) {
    const bool delimited = line.find_first_of(",;\t") != std::string_view::npos;
    size_t start = 0;
    // Runs one step past the last character so the final field is given out too.
    for (size_t i = 0; i <= line.size(); ++i) {
        const bool end = i == line.size();
        const char c = end ? '\0' : line[i];
        if (!end && !(delimited ? (c == ',' || c == ';' || c == '\t') : c == ' '))
            continue;
        const std::string_view field = Trim(line.substr(start, i - start));
        // An empty field between delimiters is kept, because it holds a column's place: "1,,3"
        // gives three fields and 3 stays in the third column. Between spaces it only means a
        // longer run.
        if (delimited || !field.empty())
            onField(field);
        start = i + 1;
    }
}

} // namespace

// On false, value may already hold a partly read number ("12abc" leaves 12), so callers use it
// only on true.
bool ParsePlotNumber(std::string_view field, double& value, bool& gap) {
    gap = false;
    std::string_view body = field;
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (SameLetters(body, "nan") || SameLetters(body, "inf") || SameLetters(body, "infinity")) {
        value = Gap;
        gap = true;
        return true;
    }
    // from_chars would take "inf" and "nan" spellings of its own, and no sign.
    if (body.empty() || !((body.front() >= '0' && body.front() <= '9') || body.front() == '.'))
        return false;
    const char* last = body.data() + body.size();
    const auto [stop, error] = std::from_chars(body.data(), last, value);
    // The whole field must be read: "23.4C" stops at the C and is no number.
    if (stop != last)
        return false;
    // Well formed but beyond a double, such as 1e999: the place is kept as a gap, so the rest of
    // the line still counts.
    if (error == std::errc::result_out_of_range) {
        value = Gap;
        gap = true;
        return true;
    }
    if (error != std::errc())
        return false;
    if (negative)
        value = -value;
    return true;
}

void ParsePlotLine(std::string_view line, TParsedLine& parsed) {
    parsed.Kind = TParsedLine::TKind::Nothing;
    parsed.Values.clear();
    parsed.Pairs.clear();
    parsed.Names.clear();

    bool numbers = false, words = false, pairs = false, delimited = false;
    // "temp: 23.4" with a space after the colon is one pair.
    bool pairWaits = false;
    delimited = line.find_first_of(",;\t") != std::string_view::npos;
    SplitFields(line, [&](std::string_view text) {
        const TField field = Classify(text);
        // The field after a bare "temp:" decides its fate. A number or gap fills the pair;
        // otherwise the pair is removed and the field is handled as usual, so "a: b: 5" yields
        // only b = 5.
        if (pairWaits) {
            pairWaits = false;
            if (field.Kind == TField::TKind::Number || field.Kind == TField::TKind::Gap) {
                parsed.Pairs.back().second = field.Value;
                return;
            }
            parsed.Pairs.pop_back();
        }
        switch (field.Kind) {
        // Values and Names both grow, since it isn't known yet whether this is a row or a header;
        // either way later fields keep their column.
        case TField::TKind::Empty:
            parsed.Values.push_back(Gap);
            parsed.Names.emplace_back();
            break;
        case TField::TKind::Number:
        case TField::TKind::Gap:
            numbers = true;
            parsed.Values.push_back(field.Value);
            parsed.Names.emplace_back();
            break;
        case TField::TKind::Word:
            words = true;
            parsed.Names.push_back(text);
            break;
        case TField::TKind::Pair: {
            pairs = true;
            double value = 0;
            bool gap = false;
            // Only space-separated lines wait. In "a:,b:2" the comma has already ended a's field,
            // so a is left out and b is kept.
            if (field.Text.empty() && !delimited) {
                parsed.Pairs.emplace_back(field.Name, Gap);
                pairWaits = true;
            } else if (ParsePlotNumber(field.Text, value, gap)) {
                parsed.Pairs.emplace_back(field.Name, value);
            }
            break;
        }
        }
    });
    // The line ended while a name still waited for its value.
    if (pairWaits)
        parsed.Pairs.pop_back();

    // One pair rules out the other kinds, even if its value didn't parse. Otherwise numbers mixed
    // with words give Nothing, and words alone are a header only with a delimiter, so "System
    // ready" doesn't rename columns. A line of empty fields such as ",," is Nothing too.
    if (pairs) {
        if (!parsed.Pairs.empty())
            parsed.Kind = TParsedLine::TKind::Named;
    } else if (numbers && !words) {
        parsed.Kind = TParsedLine::TKind::Columns;
    } else if (words && !numbers && delimited) {
        parsed.Kind = TParsedLine::TKind::Header;
    }
    if (parsed.Kind != TParsedLine::TKind::Columns)
        parsed.Values.clear();
    if (parsed.Kind != TParsedLine::TKind::Header)
        parsed.Names.clear();
    if (parsed.Kind != TParsedLine::TKind::Named)
        parsed.Pairs.clear();
}
