/*
 * Finds the time stamps in a subtitle text and rewrites them in place, leaving every other byte as
 * it was. lvsf_read_cues turns the data into a projection, sniffs the format and runs the reader
 * for it, which fills text.stamps (where each stamp stands and how it is written) and text.cues
 * (plain times in ms). It then sorts the stamps and turns their positions into byte offsets.
 * lvsf_shift_cues relies on that order and on getting the very bytes the stamps were read from.
 */
#include "base/lvsf_cues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/lvsf_util.h"

namespace {

// The text as one char a code unit: ASCII as itself, anything else 0x7f.
// A position in it is code unit i, byte first + i * unit of the data.
struct projection {
    std::string chars;
    size_t first = 0;
};

// Guesses UTF-16 without a byte order mark: ASCII text has a NUL in one byte of each pair, the
// second (parity 1) in little-endian, the first (parity 0) in big-endian. At least 4 pairs are
// needed, and three quarters of the first 64 must fit, so 48 of 64.
bool nul_pattern(const unsigned char *data, size_t len, size_t parity)
{
    size_t pairs = len / 2 < 64 ? len / 2 : 64, nuls = 0;
    for (size_t i = 0; i < pairs; i++)
        nuls += data[2 * i + parity] == 0 && data[2 * i + 1 - parity] != 0;
    return pairs >= 4 && nuls * 4 >= pairs * 3;
}

// Sets the code unit and byte order in text and skips a byte order mark. The readers then search
// plain chars whatever the encoding. Single-byte text is copied unchanged, and an odd last byte of
// UTF-16 text gets no char.
projection project(const unsigned char *data, size_t len, lvsf_cue_text &text)
{
    projection out;
    if (len >= 2 && ((data[0] == 0xff && data[1] == 0xfe) || (data[0] == 0xfe && data[1] == 0xff))) {
        text.code_unit = 2;
        text.big_endian = data[0] == 0xfe;
        out.first = 2;
    } else if (nul_pattern(data, len, 1) || nul_pattern(data, len, 0)) {
        text.code_unit = 2;
        text.big_endian = data[0] == 0;
    } else if (len >= 3 && data[0] == 0xef && data[1] == 0xbb && data[2] == 0xbf) {
        out.first = 3;
    }
    if (text.code_unit == 1) {
        out.chars.assign(reinterpret_cast<const char *>(data) + out.first, len - out.first);
        return out;
    }
    out.chars.reserve((len - out.first) / 2);
    for (size_t i = out.first; i + 1 < len; i += 2) {
        unsigned unit = text.big_endian ? data[i] << 8 | data[i + 1] : data[i + 1] << 8 | data[i];
        out.chars.push_back(unit < 0x80 ? static_cast<char>(unit) : '\x7f');
    }
    return out;
}

// Reads digits at s[i..]; false without one. Stops before overflow.
bool number(const std::string &s, size_t &i, int64_t &value, int &digits)
{
    value = 0;
    digits = 0;
    // Twelve digits keep the sum in clock_stamp inside int64_t: 999999999999 hours are about
    // 3.6e18 ms, below the limit of 9.2e18. Digits beyond that stay unread, and the caller's check
    // for a separator then fails.
    while (i < s.size() && lvsf_digit(s[i]) && digits < 12) {
        value = value * 10 + (s[i] - '0');
        i++;
        digits++;
    }
    return digits > 0;
}

void skip_blanks(const std::string &s, size_t &i)
{
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        i++;
}

// A clock stamp at s[i..]: [h:]mm:ss(,|.)fraction; i moves past it. With
// centis, the fraction is hundredths (ASS), else thousandths.
bool clock_stamp(const std::string &s, size_t &i, bool centis, lvsf_stamp &out)
{
    // On failure i may already have moved, so callers drop the line or field and do not try again
    // from i.
    size_t at = i;
    int64_t parts[3];
    int digits[3], count = 0;
    while (count < 3) {
        if (!number(s, i, parts[count], digits[count]))
            return false;
        count++;
        if (i >= s.size() || s[i] != ':')
            break;
        i++;
    }
    // Minutes and seconds are the least accepted: "12.5" has one part and is refused.
    if (count < 2 || i >= s.size() || (s[i] != ',' && s[i] != '.'))
        return false;
    out.separator = s[i++];
    int64_t fraction;
    int fraction_digits;
    if (!number(s, i, fraction, fraction_digits))
        return false;
    // Read as written: "1.5" of ASS is 1.5 s, "01,5" of SRT 1.005 s; a
    // writer's extra digits are cut.
    int wanted = centis ? 2 : 3;
    for (int d = fraction_digits; d > wanted; d--)
        fraction /= 10;
    if (centis)
        for (int d = fraction_digits; d < wanted; d++)
            fraction *= 10;
    int64_t hours = count == 3 ? parts[0] : 0;
    int64_t minutes = parts[count - 2], seconds = parts[count - 1];
    out.hour_digits = count == 3 ? digits[0] : 0;
    // "01:02:03,456" gives ((1 * 60 + 2) * 60 + 3) * 1000 + 456 = 3723456. ASS "0:00:01.5" has its
    // fraction widened to 50 hundredths, so it gives 1000 + 500 = 1500.
    out.value = ((hours * 60 + minutes) * 60 + seconds) * 1000 + (centis ? fraction * 10 : fraction);
    out.style = centis ? lvsf_stamp_style::clock_cs : lvsf_stamp_style::clock_ms;
    out.pos = at;
    out.len = i - at;
    return true;
}

// Each line of s: [start, end) without its line break.
template <class F> void each_line(const std::string &s, F &&f)
{
    // A last line without a line break is still passed on. A CR is dropped only at the end of a
    // line; one standing elsewhere does not split it.
    size_t start = 0;
    while (start < s.size()) {
        size_t end = s.find('\n', start);
        size_t next = end == std::string::npos ? s.size() : end + 1;
        if (end == std::string::npos)
            end = s.size();
        size_t stop = end > start && s[end - 1] == '\r' ? end - 1 : end;
        f(start, stop);
        start = next;
    }
}

// The stamps keep the values as written, while the cue never ends before it starts: 5000 to 4000
// becomes a cue from 5000 to 5000, and the end stamp still shifts from 4000.
void add_cue(lvsf_cue_text &text, const lvsf_stamp &start, const lvsf_stamp &end)
{
    text.stamps.push_back(start);
    text.stamps.push_back(end);
    lvsf_cue cue;
    cue.start_ms = start.value;
    cue.end_ms = end.value > start.value ? end.value : start.value;
    text.cues.push_back(cue);
}

// SRT and WebVTT: "start --> end" lines.
void read_arrows(const std::string &s, lvsf_cue_text &text)
{
    each_line(s, [&](size_t start, size_t stop) {
        // The copy keeps clock_stamp from reading into the next line; its positions count from the
        // line's start, hence the additions below. Whatever follows the second stamp, such as
        // WebVTT cue settings, is ignored.
        std::string line = s.substr(start, stop - start);
        size_t arrow = line.find("-->");
        if (arrow == std::string::npos)
            return;
        size_t i = 0;
        skip_blanks(line, i);
        lvsf_stamp a, b;
        if (!clock_stamp(line, i, false, a))
            return;
        skip_blanks(line, i);
        if (line.compare(i, 3, "-->") != 0)
            return;
        i += 3;
        skip_blanks(line, i);
        if (!clock_stamp(line, i, false, b))
            return;
        a.pos += start;
        b.pos += start;
        add_cue(text, a, b);
    });
}

// ASS/SSA: the Start and End fields of "Dialogue:" lines, placed by the
// Events section's Format line (Layer/Marked, Start, End without one).
void read_ass(const std::string &s, lvsf_cue_text &text)
{
    int start_field = 1, end_field = 2;
    each_line(s, [&](size_t start, size_t stop) {
        size_t i = start;
        while (i < stop && (s[i] == ' ' || s[i] == '\t'))
            i++;
        // Format lines are read in any section, but only fields named exactly Start or End change
        // the placement, so one without them leaves it alone. "Layer, Start, End" gives fields 1
        // and 2.
        if (lvsf_ci_prefix(s.c_str() + i, "format:")) {
            int field = 0;
            size_t f = i + 7;
            while (f < stop) {
                size_t comma = s.find(',', f);
                if (comma == std::string::npos || comma > stop)
                    comma = stop;
                size_t a = f, b = comma;
                while (a < b && (s[a] == ' ' || s[a] == '\t'))
                    a++;
                while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t'))
                    b--;
                std::string name = s.substr(a, b - a);
                if (name == "Start")
                    start_field = field;
                else if (name == "End")
                    end_field = field;
                field++;
                f = comma + 1;
            }
            return;
        }
        if (!lvsf_ci_prefix(s.c_str() + i, "dialogue:"))
            return;
        size_t f = i + 9;
        lvsf_stamp stamps[2];
        bool found[2] = {false, false};
        // The walk stops after the later of the two fields, so commas in the dialogue text after
        // them do no harm.
        for (int field = 0; f <= stop && field <= (start_field > end_field ? start_field : end_field); field++) {
            size_t comma = s.find(',', f);
            if (comma == std::string::npos || comma > stop)
                comma = stop;
            int which = field == start_field ? 0 : field == end_field ? 1 : -1;
            if (which >= 0) {
                std::string value = s.substr(f, comma - f);
                size_t k = 0;
                skip_blanks(value, k);
                if (clock_stamp(value, k, true, stamps[which])) {
                    stamps[which].pos += f;
                    found[which] = true;
                }
            }
            f = comma + 1;
        }
        // A line with just one readable stamp adds nothing, so the stamps always come in pairs.
        if (found[0] && found[1])
            add_cue(text, stamps[0], stamps[1]);
    });
}

// MicroDVD: "{start}{end}text" lines of frame numbers.
void read_microdvd(const std::string &s, lvsf_cue_text &text, double fps)
{
    text.frame_rate = fps > 0 ? fps : 23.976;
    bool first = true;
    each_line(s, [&](size_t start, size_t stop) {
        lvsf_stamp frames[2];
        size_t i = start;
        for (lvsf_stamp &frame : frames) {
            int digits;
            if (i >= stop || s[i] != '{')
                return;
            // The position starts after the brace, so a shift replaces the digits and keeps both
            // braces.
            size_t at = ++i;
            if (!number(s, i, frame.value, digits) || i >= stop || s[i] != '}')
                return;
            frame.pos = at;
            frame.len = i - at;
            frame.style = lvsf_stamp_style::frame;
            i++;
        }
        // Only the first line with two valid frame numbers can declare a rate; lines that failed
        // above do not use up the chance. The declaration adds no stamps, so a shift leaves it
        // alone. Without a rate from 1 to 1000 it counts as an ordinary cue.
        bool declaration = first && frames[0].value == 1 && frames[1].value == 1;
        first = false;
        if (declaration) {
            // "{1}{1}23.976": the rate the text was written for.
            std::string rest = s.substr(i, stop - i);
            char *end = nullptr;
            double declared = std::strtod(rest.c_str(), &end);
            if (end != rest.c_str() && declared >= 1 && declared <= 1000) {
                text.frame_rate = declared;
                return;
            }
        }
        text.stamps.push_back(frames[0]);
        text.stamps.push_back(frames[1]);
    });
    // Start and end still alternate here, before lvsf_read_cues sorts the stamps. Frame 240 at 24
    // frames a second gives 240 * 1000 / 24 = 10000 ms.
    for (size_t k = 0; k + 1 < text.stamps.size(); k += 2) {
        lvsf_cue cue;
        cue.start_ms = std::llround(text.stamps[k].value * 1000.0 / text.frame_rate);
        cue.end_ms = std::llround(text.stamps[k + 1].value * 1000.0 / text.frame_rate);
        if (cue.end_ms < cue.start_ms)
            cue.end_ms = cue.start_ms;
        text.cues.push_back(cue);
    }
}

// The order of the tests matters: WebVTT also has "-->" lines, and ASS dialogue may contain an
// arrow, so the bare arrow that means SRT comes last.
lvsf_cue_format sniff(const std::string &s)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n'))
        i++;
    if (s.compare(i, 6, "WEBVTT") == 0)
        return lvsf_cue_format::vtt;
    if (s[i] == '{' && i + 1 < s.size() && lvsf_digit(s[i + 1]))
        return lvsf_cue_format::microdvd;
    if (s.find("[Script Info]") != std::string::npos || s.find("[Events]") != std::string::npos ||
        s.find("Dialogue:") != std::string::npos)
        return lvsf_cue_format::ass;
    if (s.find("-->") != std::string::npos)
        return lvsf_cue_format::srt;
    return lvsf_cue_format::none;
}

// The text of a stamp's new value, written as the old one was.
std::string write_stamp(const lvsf_stamp &stamp, int64_t value)
{
    char buf[64];
    if (stamp.style == lvsf_stamp_style::frame) {
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value));
        return buf;
    }
    bool centis = stamp.style == lvsf_stamp_style::clock_cs;
    // Rounding comes before the split so that it carries: 59996 becomes 60000 and is written
    // "0:01:00.00", not with 100 hundredths.
    if (centis)
        value = (value + 5) / 10 * 10;
    long long fraction = centis ? value % 1000 / 10 : value % 1000;
    long long seconds = value / 1000 % 60, minutes = value / 60000 % 60, hours = value / 3600000;
    // A WebVTT stamp without hours stays short until the shift takes it to an hour: 3600000 is
    // then written "01:00:00.000". Otherwise the old digit count is the least width of the hours,
    // which can grow.
    if (stamp.hour_digits == 0 && hours == 0)
        std::snprintf(buf, sizeof buf, "%02lld:%02lld%c%03lld", minutes, seconds, stamp.separator, fraction);
    else
        std::snprintf(buf, sizeof buf, centis ? "%0*lld:%02lld:%02lld%c%02lld" : "%0*lld:%02lld:%02lld%c%03lld",
                      stamp.hour_digits > 0 ? stamp.hour_digits : 2, hours, minutes, seconds, stamp.separator,
                      fraction);
    return buf;
}

} // namespace

// Null or empty data gives a text without cues or stamps. fps matters only for MicroDVD, where a
// rate declared in the text overrides it.
lvsf_cue_text lvsf_read_cues(const unsigned char *data, size_t len, double fps)
{
    lvsf_cue_text text;
    if (!data || len == 0)
        return text;
    projection p = project(data, len, text);
    text.format = sniff(p.chars);
    switch (text.format) {
    case lvsf_cue_format::srt:
    case lvsf_cue_format::vtt:
        read_arrows(p.chars, text);
        break;
    case lvsf_cue_format::ass:
        read_ass(p.chars, text);
        break;
    case lvsf_cue_format::microdvd:
        read_microdvd(p.chars, text, fps);
        break;
    case lvsf_cue_format::none:
        break;
    }
    // In byte order (an ASS Format line may put End before Start), positions
    // in code units of the projection becoming byte positions.
    std::sort(text.stamps.begin(), text.stamps.end(),
              [](const lvsf_stamp &a, const lvsf_stamp &b) { return a.pos < b.pos; });
    // In UTF-16 with a byte order mark, unit 5 becomes byte 2 + 5 * 2 = 12. The cues keep the
    // order they were read in, so after the sort they need not line up with pairs of stamps.
    for (lvsf_stamp &stamp : text.stamps) {
        stamp.pos = p.first + stamp.pos * text.code_unit;
        stamp.len *= text.code_unit;
    }
    return text;
}

std::string lvsf_shift_cues(const unsigned char *data, size_t len, const lvsf_cue_text &text,
                            int64_t offset_ms, double ratio)
{
    std::string out;
    out.reserve(len + text.stamps.size() * 4);
    size_t copied = 0;
    // Stamps must be in byte order and not overlap, or stamp.pos - copied would wrap around.
    for (const lvsf_stamp &stamp : text.stamps) {
        out.append(reinterpret_cast<const char *>(data) + copied, stamp.pos - copied);
        // Frame stamps take the offset in frames: at 24 a second, 500 ms adds 12, so frame 240
        // with ratio 1 becomes 252.
        double moved = stamp.style == lvsf_stamp_style::frame
                           ? stamp.value * ratio + offset_ms * text.frame_rate / 1000.0
                           : stamp.value * ratio + static_cast<double>(offset_ms);
        constexpr double most = 1e15; // far past any film, well inside int64_t
        // A stamp moved before the start becomes 0: 1500 with an offset of -2000 does. The upper
        // limit is applied before llround, whose result must fit its type.
        int64_t value = moved > 0 ? std::llround(moved < most ? moved : most) : 0;
        // A new stamp is pure ASCII, so in UTF-16 each char only needs a NUL beside it, on the
        // side the byte order asks for.
        for (char c : write_stamp(stamp, value)) {
            if (text.code_unit == 1) {
                out.push_back(c);
            } else if (text.big_endian) {
                out.push_back('\0');
                out.push_back(c);
            } else {
                out.push_back(c);
                out.push_back('\0');
            }
        }
        copied = stamp.pos + stamp.len;
    }
    // The rest after the last stamp, or the whole data when there are no stamps, is copied
    // unchanged.
    out.append(reinterpret_cast<const char *>(data) + copied, len - copied);
    return out;
}
