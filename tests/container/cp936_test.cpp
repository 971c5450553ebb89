// The CP936 tables (used where the C library has no CP936) against glibc's iconv, which converts
// the texts on this build: every one- and two-byte sequence both ways, and every BMP character.

#include "container/cp936/cp936.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/text_encoding.h"

namespace sr {
namespace {

std::string utf8Of(std::uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

std::string gbkOfIconv(std::string_view utf8) {
    auto bytes = utf8ToGbk(utf8);
    return {bytes.begin(), bytes.end()};
}

// Every byte string of one and two bytes decodes as iconv decodes it (the texts stop at a zero
// byte, so both sides get the bytes up to it).
TEST(Cp936Table, DecodesEveryOneAndTwoByteSequenceAsIconv) {
    int mismatches = 0;
    for (unsigned a = 0; a < 256; ++a) {
        std::vector<std::uint8_t> one{static_cast<std::uint8_t>(a)};
        EXPECT_EQ(cp936::toUtf8(untilZero(one)), gbkToUtf8(one)) << "byte " << a;
        for (unsigned b = 0; b < 256 && mismatches < 10; ++b) {
            std::vector<std::uint8_t> two{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
            std::string table = cp936::toUtf8(untilZero(two));
            std::string iconv = gbkToUtf8(two);
            if (table != iconv) {
                ++mismatches;
                ADD_FAILURE() << "bytes " << a << " " << b << ": table '" << table << "', iconv '" << iconv << "'";
            }
        }
    }
}

TEST(Cp936Table, DecodesTextAsIconv) {
    for (std::string s : {std::string("\xCB\xCE\xCC\xE5 ok"), std::string("\x80\xFF\xCB\x0A" "c"),
                          std::string("\x81\x40\xFE\x4F\xA1\xA1\xCB")}) {
        std::vector<std::uint8_t> bytes(s.begin(), s.end());
        EXPECT_EQ(cp936::toUtf8(bytes), gbkToUtf8(bytes)) << s;
    }
}

// Every character of the BMP (and some beyond it) encodes as iconv encodes it: GBK bytes or '?'.
TEST(Cp936Table, EncodesEveryCharacterAsIconv) {
    int mismatches = 0;
    std::vector<std::uint32_t> codePoints;
    for (std::uint32_t cp = 1; cp < 0x10000; ++cp)
        if (cp < 0xD800 || cp > 0xDFFF) codePoints.push_back(cp);
    for (std::uint32_t cp : {0x10000u, 0x20000u, 0x2A6D6u, 0x10FFFFu}) codePoints.push_back(cp);
    for (std::uint32_t cp : codePoints) {
        std::string text = utf8Of(cp) + "a";
        std::string table = cp936::fromUtf8(text);
        std::string iconv = gbkOfIconv(text);
        if (table != iconv && ++mismatches <= 10) ADD_FAILURE() << "U+" << std::hex << cp;
    }
    EXPECT_EQ(mismatches, 0);
}

// Malformed UTF-8 (stray continuation bytes, cut sequences, overlong forms, surrogates) gives the
// same '?' marks and resumes at the same place as with iconv: every two-byte string, and the
// three-byte strings of a three- or four-byte lead.
TEST(Cp936Table, EncodesMalformedUtf8AsIconv) {
    int mismatches = 0;
    auto check = [&](const std::string& text) {
        std::string table = cp936::fromUtf8(text);
        std::string iconv = gbkOfIconv(text);
        if (table != iconv && ++mismatches <= 10) {
            std::string hex;
            for (unsigned char c : text) hex += std::to_string(c) + " ";
            ADD_FAILURE() << "bytes " << hex << ": table '" << table << "', iconv '" << iconv << "'";
        }
    };
    for (unsigned a = 1; a < 256; ++a) {
        for (unsigned b = 1; b < 256; ++b) check(std::string{static_cast<char>(a), static_cast<char>(b)});
        if (a >= 0xE0 && a < 0xF8)
            for (unsigned b = 0x70; b < 0xD0; ++b)
                for (unsigned c : {0x41u, 0x80u, 0xBFu, 0xC0u})
                    check(std::string{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace sr
