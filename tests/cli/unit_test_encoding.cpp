// Subtitles in the encodings they arrive in, made by iconv, turned into UTF-8.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "encoding.h"
#include "fixtures.h"

namespace {

using lvsf_test::TempDir;

// Four numbered cues of real sentences: enough text for detection to be sure.
std::string cues(const std::vector<std::string> &lines, const std::string &eol)
{
    // The seconds are written as one digit after a fixed 0, so this takes at most four lines: the
    // fourth runs from 00:00:07,000 to 00:00:08,500, while a fifth would end at a malformed
    // 00:00:010,500.
    std::string s;
    for (size_t i = 0; i < lines.size(); i++)
        s += std::to_string(i + 1) + eol + "00:00:0" + std::to_string(i * 2 + 1) + ",000 --> 00:00:0" +
             std::to_string(i * 2 + 2) + ",500" + eol + lines[i] + eol + eol;
    return s;
}

// Written here as UTF-8, like all the texts below. The same string is the source for iconv and the
// expected result, so no encoded bytes need to be kept in the test.
const std::vector<std::string> k_russian = {
    "Где ты был всю ночь? Мы тебя искали до самого утра.",
    "Я ходил к старому маяку, там кто-то зажёг огонь.",
    "Никто не поднимался туда уже двадцать лет.",
    "Значит, нам нужно проверить это сегодня же вечером."};
const std::vector<std::string> k_simplified_chinese = {
    "你昨天晚上去哪里了？我们一直在找你。", "我去了海边的老灯塔，那里有人点了灯。",
    "二十年来没有人上去过那座灯塔。", "那么我们今天晚上必须去看一看。"};
const std::vector<std::string> k_traditional_chinese = {
    "你昨天晚上去哪裡了？我們一直在找你。", "我去了海邊的老燈塔，那裡有人點了燈。",
    "二十年來沒有人上去過那座燈塔。", "那麼我們今天晚上必須去看一看。"};
const std::vector<std::string> k_japanese = {
    "昨日の夜はどこにいたの？ずっと探していたのよ。",
    "海辺の古い灯台に行ったんだ。誰かが明かりをつけていた。",
    "二十年間、誰もあの灯台に登っていないはずだ。",
    "それなら、今夜こそ確かめに行かなければならない。"};
// The curly apostrophes, the dash, the ellipsis and the euro sign exist in CP1252 but not in
// ISO-8859-1, so a result read by the wrong one of the two would not match.
const std::vector<std::string> k_french = {
    "Où étais-tu toute la nuit ? « On t’a cherché jusqu’à l’aube », dit-elle.",
    "Je suis allé au vieux phare ; quelqu’un y avait allumé une lumière.",
    "Personne n’y est monté depuis vingt ans — c’est impossible…",
    "Alors il faut vérifier ça dès ce soir, même si ça coûte 20 €."};
// Umlauts and ß only, with no typographic punctuation, so that ISO-8859-1 can hold it all.
const std::vector<std::string> k_german = {
    "Wo warst du die ganze Nacht? Wir haben dich bis zum Morgen gesucht.",
    "Ich war am alten Leuchtturm, dort hat jemand ein Licht angezündet.",
    "Seit zwanzig Jahren ist niemand mehr hinaufgestiegen, das ist unmöglich.",
    "Dann müssen wir das noch heute Abend überprüfen, große Güte."};
// Plain punctuation again: ISO-8859-2 has the Polish letters but no curly quotes or ellipsis.
const std::vector<std::string> k_polish = {
    "Gdzie byłeś całą noc? Szukaliśmy cię aż do świtu.",
    "Poszedłem do starej latarni, ktoś zapalił tam światło.",
    "Nikt tam nie wchodził od dwudziestu lat, to niemożliwe.",
    "Więc musimy to sprawdzić jeszcze dziś wieczorem, zanim zgaśnie."};
const std::vector<std::string> k_greek = {
    "Πού ήσουν όλη τη νύχτα; Σε ψάχναμε μέχρι το πρωί.",
    "Πήγα στον παλιό φάρο, κάποιος είχε ανάψει φως εκεί.",
    "Κανείς δεν έχει ανέβει εκεί εδώ και είκοσι χρόνια.",
    "Τότε πρέπει να το ελέγξουμε απόψε κιόλας."};

// With the punctuation (…“”–„) that Windows code pages put in an ISO-8859 table's C1 range.
const std::vector<std::string> k_turkish = {
    "“Bütün gece neredeydin?” diye sordu… Seni sabaha kadar aradık.",
    "Eski deniz fenerine gittim – orada biri ışık yakmış.",
    "Yirmi yıldır kimse oraya çıkmadı, bu imkânsız…",
    "“O zaman bu akşam kontrol etmeliyiz” dedi öğretmen."};
const std::vector<std::string> k_lithuanian = {
    "„Kur tu buvai visą naktį?“ – paklausė… Ieškojome tavęs iki aušros.",
    "Nuėjau prie senojo švyturio – kažkas ten uždegė šviesą.", "Niekas ten nelipo dvidešimt metų… tai neįmanoma.",
    "„Tada turime tai patikrinti šįvakar“ – pasakė jis."};
const std::vector<std::string> k_polish_quoted = {
    "„Gdzie byłeś całą noc?” – zapytała… Szukaliśmy cię aż do świtu.",
    "Poszedłem do starej latarni – ktoś zapalił tam światło.", "Nikt tam nie wchodził od dwudziestu lat… to niemożliwe.",
    "„Więc musimy to sprawdzić jeszcze dziś wieczorem” – powiedział."};
// Apart from ASCII this has only punctuation, which the Windows code pages for European languages
// keep at the same bytes, 0x85 for the ellipsis and 0x93 for the opening quote. The text therefore
// comes out right whichever of them is detected.
const std::vector<std::string> k_english_quoted = {
    "“Where were you all night?” she asked… “We searched until dawn.”",
    "I went to the old lighthouse – someone had lit a lamp there.", "Nobody has climbed it in twenty years… it’s impossible.",
    "“Then we must check it tonight,” he said – “before it’s too late.”"};
const std::vector<std::string> k_greek_quoted = {
    "«Πού ήσουν όλη τη νύχτα;» ρώτησε… Σε ψάχναμε μέχρι το πρωί.",
    "Πήγα στον παλιό φάρο – κάποιος είχε ανάψει φως εκεί.", "Κανείς δεν έχει ανέβει εκεί εδώ και είκοσι χρόνια…",
    "“Τότε πρέπει να το ελέγξουμε απόψε” – είπε."};

// U+FEFF in UTF-8, needed as bytes for the cases that put it before raw text.
const std::string k_bom = "\xEF\xBB\xBF";

// utf8 encoded by the iconv program.
std::string iconv_made(const std::string &utf8, const std::string &charset)
{
    TempDir dir;
    std::string source = dir.write("source.srt", utf8), target = dir.path() + "/target.srt";
    // iconv exits with an error on a character that the charset lacks, so a sentence unfit for its
    // row fails here and not later as a wrong conversion.
    EXPECT_EQ(lvsf_test::run_command("iconv -f UTF-8 -t " + charset + " '" + source + "' > '" + target + "'"), 0)
        << charset;
    // The file is read into the returned string before dir is destroyed at the end of the
    // function.
    return lvsf_test::read_file(target);
}

TEST(SubtitleToUtf8, ConvertsWhatItDetectsOrWhatTheByteOrderMarkNames)
{
    struct {
        const char *charset; // for iconv
        const std::vector<std::string> &lines;
        const char *eol;
        bool bom; // the source starts with U+FEFF, which iconv encodes as the mark
    } cases[] = {
        {"CP1251", k_russian, "\r\n", false},
        {"GBK", k_simplified_chinese, "\r\n", false},
        {"BIG5", k_traditional_chinese, "\n", false},
        {"SHIFT_JIS", k_japanese, "\r\n", false},
        {"CP1252", k_french, "\r\n", false},
        {"ISO-8859-1", k_german, "\n", false},
        {"ISO-8859-2", k_polish, "\r\n", false},
        {"ISO-8859-7", k_greek, "\n", false},
        {"UTF-16LE", k_russian, "\r\n", true},
        {"UTF-16BE", k_japanese, "\n", true},
    };
    for (const auto &c : cases) {
        std::string text = cues(c.lines, c.eol);
        // iconv writes UTF-16LE and UTF-16BE without a mark of its own, so U+FEFF is put in front
        // as a character and comes out as FF FE or FE FF.
        std::string raw = iconv_made(c.bom ? "\uFEFF" + text : text, c.charset);
        // Guards the case itself: if iconv had left the bytes as they were, there would be nothing
        // to convert.
        ASSERT_NE(raw, text) << c.charset;
        utf8_outcome out = subtitle_to_utf8(raw);
        // Compared with text and not with the marked source, so the mark must be gone from the
        // result.
        EXPECT_EQ(out.bytes, text) << c.charset; // line endings included
        // rfind with position 0 matches only at the start. The name after it is left open, since
        // the German letters, for example, have the same bytes in ISO-8859-1 and windows-1252.
        EXPECT_EQ(out.note.rfind("converted from ", 0), 0u) << c.charset << ": " << out.note;
        EXPECT_FALSE(out.warning) << c.charset;
    }
    // The exact name is checked once for a detected encoding and once for one given by the mark.
    EXPECT_EQ(subtitle_to_utf8(iconv_made(cues(k_russian, "\r\n"), "CP1251")).note,
              "converted from windows-1251");
    EXPECT_EQ(subtitle_to_utf8(iconv_made("\uFEFF" + cues(k_greek, "\n"), "UTF-16LE")).note,
              "converted from utf-16le");
}

TEST(SubtitleToUtf8, ConvertsWhatTheDetectorMisses)
{
    // The note is compared only up to the length given. "windows-125" leaves the last digit open,
    // as more than one of these code pages can turn the same bytes into the right text.
    struct {
        const char *charset; // for iconv, which writes UTF-16LE and UTF-16BE without a mark
        const std::vector<std::string> &lines;
        const char *eol;
        const char *note; // as the note starts
    } cases[] = {
        {"UTF-16LE", k_russian, "\r\n", "converted from utf-16le"},
        {"UTF-16BE", k_japanese, "\n", "converted from utf-16be"},
        {"UTF-16LE", k_simplified_chinese, "\n", "converted from utf-16le"},
        {"UTF-16BE", k_french, "\r\n", "converted from utf-16be"},
        // the detector names the ISO table, whose C1 controls the punctuation is in
        {"CP1254", k_turkish, "\r\n", "converted from windows-1254 (detected as iso-8859-9)"},
        {"CP1257", k_lithuanian, "\n", "converted from windows-1257 (detected as iso-8859-13)"},
        // the detector names the Windows code page itself
        {"CP1250", k_polish_quoted, "\r\n", "converted from windows-125"},
        {"CP1252", k_english_quoted, "\n", "converted from windows-125"},
        {"CP1253", k_greek_quoted, "\r\n", "converted from windows-125"},
    };
    for (const auto &c : cases) {
        std::string text = cues(c.lines, c.eol);
        std::string raw = iconv_made(text, c.charset);
        utf8_outcome out = subtitle_to_utf8(raw);
        EXPECT_EQ(out.bytes, text) << c.charset;
        EXPECT_EQ(out.note.rfind(c.note, 0), 0u) << c.charset << ": " << out.note;
        EXPECT_FALSE(out.warning) << c.charset;
    }
    // Not UTF-16: NULs at both parities, or too few of them.
    for (const std::string &text : {std::string("1\n00:00:01,000\0\0 --> 00:00:02,000\nab\0\0\n", 39),
                                    std::string("1\n00:00:01,000 --> 00:00:02,000\nplain\0\n\n", 40)}) {
        utf8_outcome out = subtitle_to_utf8(text);
        EXPECT_EQ(out.bytes, text);
        EXPECT_EQ(out.note, "");
    }
}

TEST(SubtitleToUtf8, KeepsUtf8AsItIs)
{
    // A UTF-8 mark stays in the result, unlike a UTF-16 one, because text that is already UTF-8 is
    // returned byte for byte. The empty string passes the same way, without a note. F4 8F BF BF is
    // U+10FFFF.
    for (const std::string &text : {cues(k_french, "\r\n"), k_bom + cues(k_japanese, "\n"), std::string(),
                                    std::string("1\n00:00:01,000 --> 00:00:02,000\nplain ascii\n"),
                                    // the last code point, four bytes
                                    std::string("max \xF4\x8F\xBF\xBF and \xF0\x9F\x98\x80\n")}) {
        utf8_outcome out = subtitle_to_utf8(text);
        EXPECT_EQ(out.bytes, text);
        EXPECT_EQ(out.note, "");
        EXPECT_FALSE(out.warning);
    }
}

TEST(SubtitleToUtf8, KeepsTheBytesWithAWarningWhenNotSure)
{
    // The seed is fixed and the standard defines the generator's sequence, so the noise is the
    // same in every run. The cast keeps the low eight bits of each number.
    std::mt19937 generator(7);
    std::string noise(3000, '\0');
    for (char &c : noise)
        c = static_cast<char>(generator());
    // The cut text ends after the first byte of a two-byte unit; its literal is split so that the
    // a is not read as a further hex digit of \xFE. In the unmarked one, D800 is followed by x and
    // not by the second half of a pair. The UTF-32LE mark, FF FE 00 00, begins like that of
    // UTF-16LE, but the units then alternate with zeros. C3 lacks its second byte, and F4 90 80 80
    // would be U+110000, one past the limit.
    struct {
        const char *what;
        std::string raw;
    } cases[] = {
        {"bytes no encoding uses", "\x81\x8D\x8F\x90\x9D"},
        {"noise", noise},
        {"a cut UTF-16 text", std::string("\xFF\xFE" "a\0b", 5)},
        {"UTF-16 without a mark holding half a surrogate", std::string("1\0\n\0\x00\xD8x\0y\0", 10)},
        {"UTF-32 read as UTF-16", iconv_made("\uFEFF" + cues(k_german, "\n"), "UTF-32LE")},
        // taken for iso-8859-1, where 0x81 is a C1 control
        {"latin-1 with a byte no text holds", iconv_made(cues(k_german, "\n"), "ISO-8859-1") + "\x81\n"},
        {"broken UTF-8 after its mark", k_bom + "caf\xC3"},
        {"beyond the last code point", "1\n00:00:01,000 --> 00:00:02,000\n\xF4\x90\x80\x80\n"},
    };
    for (const auto &c : cases) {
        utf8_outcome out = subtitle_to_utf8(c.raw);
        // The whole input has to survive, including a mark and the parts that could have been
        // decoded: a half-converted text would be worse than the original bytes.
        EXPECT_EQ(out.bytes, c.raw) << c.what;
        EXPECT_TRUE(out.warning) << c.what;
        EXPECT_NE(out.note.find("written as received"), std::string::npos) << c.what << ": " << out.note;
    }
}

} // namespace
