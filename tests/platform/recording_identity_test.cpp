// A recording's identity: the same contents give the same identity wherever the file is, and a
// change anywhere in the last 64 KiB, or of the size, gives another.

#include "platform/recording_identity.h"

#include <gtest/gtest.h>

#include <string>

namespace sr::platform {
namespace {

TEST(RecordingIdentityTest, Sha256OfKnownTexts) {
    auto hex = [](std::string_view s) {
        return sha256Hex({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
    };
    EXPECT_EQ(hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(RecordingIdentityTest, SizeAndTheHashOfTheLastBytes) {
    Bytes bytes(200'000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    const std::string identity = recordingIdentity(MemorySource(bytes)).value();
    const ByteSpan tail(bytes.data() + bytes.size() - kIdentityTailBytes, kIdentityTailBytes);
    EXPECT_EQ(identity, "200000-" + sha256Hex(tail));

    Bytes early = bytes;
    early[10] ^= 1;  // before the last 64 KiB: the same recording's contents as far as it is known
    EXPECT_EQ(recordingIdentity(MemorySource(early)).value(), identity);
    for (std::size_t at : {bytes.size() - kIdentityTailBytes, bytes.size() - 1}) {
        Bytes changed = bytes;
        changed[at] ^= 1;
        EXPECT_NE(recordingIdentity(MemorySource(changed)).value(), identity) << at;
    }
    Bytes longer = bytes;
    longer.insert(longer.begin(), 0);
    EXPECT_NE(recordingIdentity(MemorySource(longer)).value(), identity);

    const Bytes small{1, 2, 3};
    EXPECT_EQ(recordingIdentity(MemorySource(small)).value(), "3-" + sha256Hex(small));
}

}  // namespace
}  // namespace sr::platform
