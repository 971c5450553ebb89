// The play password digest and the shared FormatKeys with their environment overrides.

#include "container/password.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "container/format_keys.h"
#include "container/section.h"
#include "container/text_encoding.h"

namespace sr {
namespace {

// A plain literal ends at its first zero byte on the way into the string_view; text with a zero
// inside needs a std::string built with its length. Chars from 0x80 up become the same unsigned
// byte, so "\xC3" gives 0xC3.
std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// The expected digest worked out a second way: the start value plus each of the first 20 bytes
// times the weight of its position. It does not stop at a zero byte as passwordDigest does, so the
// two agree only on text without one. It reads the current keys, so the tests built on it hold
// under environment overrides too.
std::uint32_t byFormula(const std::vector<std::uint8_t>& text) {
    const FormatKeys& k = FormatKeys::current();
    std::uint64_t sum = k.digestStart;
    for (std::size_t i = 0; i < text.size() && i < 20; ++i) sum += static_cast<std::uint64_t>(text[i]) * k.digestWeights[i];
    return static_cast<std::uint32_t>(sum);  // wrap-around: only the low 32 bits count
}

TEST(PasswordDigest, EmptyPasswordIsTheStartValue) {
    EXPECT_EQ(passwordDigest({}), FormatKeys::current().digestStart);
}

TEST(PasswordDigest, StartPlusBytesTimesPositionWeights) {
    // One byte, a short word, exactly the 20 bytes that count, and GBK bytes above 0x7F.
    for (std::string pw : {"a", "secret", "12345678901234567890", "\xC3\xDC\xC2\xEB"}) {
        EXPECT_EQ(passwordDigest(bytesOf(pw)), byFormula(bytesOf(pw))) << pw;
    }
}

TEST(PasswordDigest, BytesAreTakenUnsigned) {
    const FormatKeys& k = FormatKeys::current();
    // As a signed char 0xFF would be -1 and take one weight off the start value instead of adding
    // 255 of them.
    EXPECT_EQ(passwordDigest(bytesOf("\xFF")), k.digestStart + 255u * k.digestWeights[0]);
}

TEST(PasswordDigest, WrapsAroundAt32Bits) {
    // The largest sum 20 bytes can reach: 255 times the total of the first twenty weights.
    std::vector<std::uint8_t> pw(20, 0xFF);
    EXPECT_EQ(passwordDigest(pw), byFormula(pw));
}

TEST(PasswordDigest, OnlyTheFirst20BytesCount) {
    EXPECT_EQ(passwordDigest(bytesOf("abcdefghijklmnopqrst")), passwordDigest(bytesOf("abcdefghijklmnopqrstUVWXYZ")));
    // Nineteen letters against twenty: the twentieth byte still counts, so the limit is neither
    // lower nor higher than 20.
    EXPECT_NE(passwordDigest(bytesOf("abcdefghijklmnopqrs")), passwordDigest(bytesOf("abcdefghijklmnopqrst")));
}

TEST(PasswordDigest, TextEndsAtItsFirstZeroByte) {
    // The explicit length 5 keeps the zero and the "cd" behind it; without it the string would
    // already end at "ab" and the test would compare equal inputs.
    EXPECT_EQ(passwordDigest(bytesOf(std::string("ab\0cd", 5))), passwordDigest(bytesOf("ab")));
}

TEST(PasswordDigest, PositionMatters) {
    EXPECT_NE(passwordDigest(bytesOf("ab")), passwordDigest(bytesOf("ba")));
    // One byte changed in any position changes the digest.
    std::set<std::uint32_t> seen;
    // 'y' is one more than 'x', so changing position i adds exactly its weight to the digest.
    // Twenty different digests therefore mean that the first twenty weights all differ.
    for (int i = 0; i < 20; ++i) {
        std::string pw(20, 'x');
        pw[i] = 'y';
        seen.insert(passwordDigest(bytesOf(pw)));
    }
    EXPECT_EQ(seen.size(), 20u);
}

TEST(PasswordDigest, GbkPassword) {
    Bytes gbk = utf8ToGbk("密码");
    // Two bytes for each character in GBK, where UTF-8 has three; the digest is taken over the GBK
    // form.
    EXPECT_EQ(gbk, bytesOf("\xC3\xDC\xC2\xEB"));
    EXPECT_EQ(passwordDigest(gbk), byFormula(gbk));
}

TEST(FormatKeys, CurrentEqualsDefaultsWithoutOverrides) {
    // With an override in place the current keys may rightly differ from the defaults, so the
    // comparison would say nothing. A variable that is set but empty skips the test as well.
    for (const char* v : {"SCREENREEL_CAPTION_KEY0", "SCREENREEL_CAPTION_STEP", "SCREENREEL_DIGEST_START",
                          "SCREENREEL_DIGEST_WEIGHTS"})
        if (std::getenv(v)) GTEST_SKIP() << v << " is set in the environment";
    const FormatKeys& d = FormatKeys::defaults();
    const FormatKeys& c = FormatKeys::current();
    EXPECT_EQ(c.captionKey0, d.captionKey0);
    EXPECT_EQ(c.captionStep, d.captionStep);
    EXPECT_EQ(c.digestStart, d.digestStart);
    EXPECT_EQ(c.digestWeights, d.digestWeights);
}

TEST(FormatKeys, CaptionKeyBytesAreAllDifferent) {
    // An odd step makes the 40 key bytes distinct, so no two caption positions share a key.
    const FormatKeys& d = FormatKeys::defaults();
    std::set<int> keys;
    // An odd step shares no factor with 256, so a key byte can come back only after 256 positions.
    // A step of 128 would repeat every second one.
    for (int i = 0; i < 40; ++i) keys.insert((d.captionKey0 - d.captionStep * i) & 0xFF);
    EXPECT_EQ(keys.size(), 40u);
}

// The overrides are read once per process, so each case runs in a fresh process ("threadsafe"
// death tests re-run this binary for just this test) and reports through its exit code.
class FormatKeysEnvironment : public ::testing::Test {
protected:
    // The default "fast" style only forks, and the child would inherit keys that an earlier test
    // in this process had already read.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Ends the child at once, without exit handlers or static destructors, so that the exit code
// depends on `ok` alone.
[[noreturn]] void exitWith(bool ok) { std::_Exit(ok ? 0 : 1); }

// Runs in the child process. Every setenv must come before the first call of
// FormatKeys::current(), which keeps what it read then; the last argument 1 replaces a value
// inherited from the environment.
bool validOverridesApply() {
    setenv("SCREENREEL_CAPTION_KEY0", "0x10", 1);
    setenv("SCREENREEL_CAPTION_STEP", "3", 1);
    setenv("SCREENREEL_DIGEST_START", "0xFFFFFFFF", 1);
    // All 21 weights, the last one in hexadecimal and after a space: 0x15 is 21.
    setenv("SCREENREEL_DIGEST_WEIGHTS", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20, 0x15", 1);
    const FormatKeys& k = FormatKeys::current();
    bool ok = k.captionKey0 == 0x10 && k.captionStep == 3 && k.digestStart == 0xFFFFFFFFu && k.digestWeights[0] == 1 &&
              k.digestWeights[19] == 20 && k.digestWeights[20] == 21;
    // The digest and the caption key follow the overrides: 0xFFFFFFFF + 1 * 1 + 2 * 2 wraps to 4.
    ok = ok && passwordDigest(bytesOf("\x01\x02")) == 4u;
    std::array<std::uint8_t, 40> caption{};
    // Unscrambling 40 zero bytes leaves the key itself: 0x10, then 0x10 - 3 = 0x0D, and at
    // position 39 16 - 117 = -101, which wraps to 0x9B.
    unscramblecaption(caption);
    return ok && caption[0] == 0x10 && caption[1] == 0x0D && caption[39] == static_cast<std::uint8_t>(0x10 - 3 * 39);
}

TEST_F(FormatKeysEnvironment, ValidOverridesApply) {
    EXPECT_EXIT(exitWith(validOverridesApply()), ::testing::ExitedWithCode(0), "");
}

// All four settings are compared, not just the one behind `variable`, so a differing override
// inherited from the environment also makes this false.
bool onlyDefaultsAfter(const char* variable, const char* value) {
    setenv(variable, value, 1);
    const FormatKeys& k = FormatKeys::current();
    const FormatKeys& d = FormatKeys::defaults();
    return k.captionKey0 == d.captionKey0 && k.captionStep == d.captionStep && k.digestStart == d.digestStart &&
           k.digestWeights == d.digestWeights;
}

// 300 does not fit a key byte and must fall back to its default, while the valid step beside it is
// still taken: each variable is judged by itself.
bool otherOverridesStillApply() {
    setenv("SCREENREEL_CAPTION_KEY0", "300", 1);
    setenv("SCREENREEL_CAPTION_STEP", "7", 1);
    const FormatKeys& k = FormatKeys::current();
    return k.captionKey0 == FormatKeys::defaults().captionKey0 && k.captionStep == 7;
}

// One variable with a value that has to be refused as a whole, leaving the default in force.
struct BadOverride {
    const char* variable;
    const char* value;
};

class FormatKeysBadOverride : public ::testing::TestWithParam<BadOverride> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(FormatKeysBadOverride, IsIgnoredWithAWarning) {
    const BadOverride& c = GetParam();
    // Two conditions in one: the child exits with 0 because the defaults held, and its standard
    // error, which the death test matches, names the ignored variable.
    EXPECT_EXIT(exitWith(onlyDefaultsAfter(c.variable, c.value)), ::testing::ExitedWithCode(0),
                std::string("ignoring ") + c.variable);
}

// The numbers lie just outside their range (256 for a byte; 0x100000000 and 4294967296 are both
// 2^32), have no digits after "0x" or carry letters behind the digits. The weight lists have 3 or
// 22 entries, a trailing comma that leaves the 21st empty, or an entry that is no number.
INSTANTIATE_TEST_SUITE_P(Cases, FormatKeysBadOverride,
                         ::testing::Values(BadOverride{"SCREENREEL_CAPTION_KEY0", "256"},
                                           BadOverride{"SCREENREEL_CAPTION_KEY0", "-1"},
                                           BadOverride{"SCREENREEL_CAPTION_KEY0", ""},
                                           BadOverride{"SCREENREEL_CAPTION_STEP", "0x"},
                                           BadOverride{"SCREENREEL_CAPTION_STEP", "12abc"},
                                           BadOverride{"SCREENREEL_DIGEST_START", "0x100000000"},
                                           BadOverride{"SCREENREEL_DIGEST_START", "4294967296"},
                                           BadOverride{"SCREENREEL_DIGEST_WEIGHTS", "1,2,3"},
                                           BadOverride{"SCREENREEL_DIGEST_WEIGHTS",
                                                       "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22"},
                                           BadOverride{"SCREENREEL_DIGEST_WEIGHTS",
                                                       "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,"},
                                           BadOverride{"SCREENREEL_DIGEST_WEIGHTS",
                                                       "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,x,21"}));

TEST_F(FormatKeysEnvironment, OneBadOverrideLeavesTheOthersApplied) {
    // The pattern includes the refused value in quotes, so the warning has to show what was set as
    // well as where.
    EXPECT_EXIT(exitWith(otherOverridesStillApply()), ::testing::ExitedWithCode(0),
                "ignoring SCREENREEL_CAPTION_KEY0=\"300\"");
}

}  // namespace
}  // namespace sr

namespace sr {
namespace {

// The one check of a typed password, for the dialog, SCREENREEL_PASSWORD and the command line.
TEST(CheckPlayPassword, AcceptsOnlyTheTypedTextWhoseGbkDigestIsStored) {
    const std::uint32_t stored = passwordDigest(utf8ToGbk("密码pw"));
    struct Case {
        const char* typed;
        bool accepted;
    };
    // The longer text shares its first six GBK bytes with the password, but the bytes after them
    // still fall within the 20 that count.
    const Case cases[] = {
        {"密码pw", true},
        {"密码pw with more than twenty bytes", false},
        {"密码PW", false},
        {"", false},  // never accepted, even where the stored digest is that of nothing
        {"pw密码", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto access = checkPlayPassword(c.typed, stored);
        // The stop on a mismatch matters because the lines below dereference `access`; refused
        // cases leave at the `continue`.
        ASSERT_EQ(access.has_value(), c.accepted);
        if (!access) continue;
        EXPECT_EQ(access->mode, AccessMode::Password);
        // Acceptance alone is not enough: the returned key must be the one made from the GBK bytes
        // of the typed text, or the blocks would not decode.
        const BlockAccess expected = BlockAccess::password(utf8ToGbk(c.typed));
        EXPECT_EQ(access->key.bytes, expected.key.bytes);
    }
    EXPECT_FALSE(checkPlayPassword("", passwordDigest({})).has_value());
    // Only the first 20 bytes count, as in the player's edit.
    const std::string twenty = "abcdefghijklmnopqrst";
    EXPECT_TRUE(checkPlayPassword(twenty + "uvw", passwordDigest(bytesOf(twenty))).has_value());
}

TEST(CheckPlayPassword, OpenAndScrambledRecordingsNeedNone) {
    ContainerInfo open;
    open.accessMode = AccessMode::Open;
    ASSERT_TRUE(blockAccessFor(open, "").has_value());
    EXPECT_EQ(blockAccessFor(open, "")->mode, AccessMode::Open);
    ContainerInfo scrambled;
    scrambled.accessMode = AccessMode::Scrambled;
    // What accessNumber means depends on the mode: here the number the scramble key is made from,
    // for the locked recording below the digest a typed password must match.
    scrambled.accessNumber = 1234;
    ASSERT_TRUE(blockAccessFor(scrambled, "").has_value());
    EXPECT_EQ(blockAccessFor(scrambled, "")->key.bytes, BlockAccess::scrambled(1234).key.bytes);
    ContainerInfo locked;
    locked.accessMode = AccessMode::Password;
    locked.accessNumber = passwordDigest(utf8ToGbk("x"));
    EXPECT_FALSE(blockAccessFor(locked, "").has_value());
    EXPECT_FALSE(blockAccessFor(locked, "y").has_value());
    EXPECT_TRUE(blockAccessFor(locked, "x").has_value());
    // Without its password a protected recording has no key: the player, the command line and the
    // page ask for one.
    EXPECT_FALSE(accessWithoutPassword(locked).has_value());
}

}  // namespace
}  // namespace sr
