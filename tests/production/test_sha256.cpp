// SHA-256 against the published test vectors (FIPS 180-4 examples and the million 'a').
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "production/Sha256.h"

namespace {

using VTQ_PRODUCTION::CSha256;
using VTQ_PRODUCTION::Sha256Hex;

// The length is passed on its own, so the empty string is hashed as zero bytes.
std::string Hex(const std::string& text)
{
    return Sha256Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(Sha256, PublishedVectors)
{
    EXPECT_EQ(Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // These 56 bytes leave too little of the 64-byte block for the padding byte and the 8-byte
    // length (56 + 1 + 8 = 65), so the padding spills into a second block.
    EXPECT_EQ(Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(
        Hex("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrs"
            "tnopqrstu"),
        "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
}

TEST(Sha256, MillionAInPiecesOfEveryAlignment)
{
    const std::vector<uint8_t> a(1000000, 'a');
    CSha256 hash;
    size_t done = 0;
    // Piece sizes run 1, 2, up to 131 and then start again at 1, since 131 % 131 + 1 is 1. Pieces
    // thus end at shifting places within a block, and the largest span more than two blocks.
    for (size_t piece = 1; done < a.size(); piece = piece % 131 + 1) {
        const size_t n = std::min(piece, a.size() - done);
        hash.Update(a.data() + done, n);
        done += n;
    }
    std::string text;
    char buf[3];
    for (uint8_t b : hash.Final()) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        text += buf;
    }
    EXPECT_EQ(text, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
