// Base64 and DES against published vectors and data made by the openssl command.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "devlib/deviceid/Des.h"
#include "devlib/deviceid/DeviceIdMgr.h"
#include "tests/deviceid/OpensslTool.h"

using namespace DEVICEID_MGR;

namespace {

// Takes two digits per byte, so "85E8" gives 0x85 and 0xE8. A single digit left over at the end is
// dropped, and stoul throws when a pair holds no number.
std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Only recasts the pointer; nothing is copied or filled up. Where no length goes along, the text
// needs at least eight characters.
const uint8_t* Key(const char* passphrase) { return reinterpret_cast<const uint8_t*>(passphrase); }

// Plain text of a DesDecrypt, or the result code as a failure.
struct DES_OUT {
    int nResult;
    std::vector<uint8_t> vPlain;
};

DES_OUT Decrypt(const std::vector<uint8_t>& cipher, const uint8_t* key, size_t keyLength = 8)
{
    // DesDecrypt asks for room for its whole input, not just for the plain text, so the buffer
    // must be at least as long as the cipher.
    std::vector<uint8_t> out(cipher.size() + 8, 0xEE);
    // Goes in as the room and comes back as the length of the plain text without its padding.
    size_t outLength = out.size();
    DES_OUT result{DesDecrypt(cipher.data(), cipher.size(), out.data(), outLength, key, keyLength), {}};
    if (result.nResult == kDesOk) {
        result.vPlain.assign(out.begin(), out.begin() + static_cast<long>(outLength));
    }
    return result;
}

}  // namespace

TEST(Base64Decode, Rfc4648Vectors)
{
    // The last pair covers the two signs beyond letters and digits: + is 62 and / is 63, so "+/+/"
    // packs to FB FF BF.
    const std::pair<const char*, const char*> vectors[] = {
        {"Zg==", "f"},         {"Zm8=", "fo"},         {"Zm9v", "foo"},          {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"}, {"Zm9vYmFy", "foobar"}, {"+/+/", "\xfb\xff\xbf"},
    };
    for (const auto& [text, expected] : vectors) {
        uint8_t out[16] = {};
        size_t outLength = sizeof out;
        ASSERT_EQ(Base64Decode(text, std::strlen(text), out, outLength), kBase64Ok) << text;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), outLength), expected) << text;
    }
}

TEST(Base64Decode, MalformedTextsAndRoom)
{
    struct CASE {
        std::string strText;
        size_t nRoom;
        int nExpected;
    };
    // The length must be a multiple of four and not zero, "=" may stand only at the end of the
    // last group and at most twice, and the room must hold the decoded bytes. "Zm9vYmE=" has 8
    // characters with one "=", so it needs 6 - 1 = 5 bytes: room 4 fails and 5 passes. The text
    // with a zero byte inside shows that the given length counts, not a terminator.
    const CASE cases[] = {
        {"", 16, kBase64BadLength},
        {"Zg=", 16, kBase64BadLength},
        {"Zm9vY", 16, kBase64BadLength},
        {"Zm9v!mFy", 16, kBase64BadCharacter},
        {"Zm9v\x80mFy", 16, kBase64BadCharacter},
        {std::string("Zm9v\0mFy", 8), 16, kBase64BadCharacter},
        {"Zm 9", 16, kBase64BadCharacter},
        {"Zg==Zm9v", 16, kBase64BadCharacter},  // "=" before the last group
        {"Z===", 16, kBase64BadCharacter},
        {"====", 16, kBase64BadCharacter},
        {"Zm=v", 16, kBase64BadCharacter},
        {"Zm9vYmFy", 5, kBase64NoRoom},
        {"Zm9vYmE=", 4, kBase64NoRoom},
        {"Zm9vYmE=", 5, kBase64Ok},  // exactly the room the padding leaves
        {"Zg==", 0, kBase64NoRoom},
    };
    for (const CASE& c : cases) {
        std::array<uint8_t, 16> out{};
        size_t outLength = c.nRoom;
        EXPECT_EQ(Base64Decode(c.strText.data(), c.strText.size(), out.data(), outLength), c.nExpected)
            << '"' << c.strText << "\" room " << c.nRoom;
    }
}

TEST(DesBlock, PublishedVectors)
{
    // The classic worked example, and FIPS 81's "Now is the time for all " in ECB.
    struct VECTOR {
        const char* szKey;
        const char* szPlain;
        const char* szCipher;
    };
    const VECTOR vectors[] = {
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
        {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
        {"0123456789ABCDEF", "68652074696D6520", "6A271787AB8883F9"},
        {"0123456789ABCDEF", "666F7220616C6C20", "893D51EC4B563B53"},
    };
    for (const VECTOR& v : vectors) {
        // The key bytes are a temporary that is gone after this statement, so the cipher must take
        // what it needs in its constructor and keep no pointer to them.
        const CDesCipher cipher(FromHex(v.szKey).data());
        uint8_t block[kDesBlockBytes];
        cipher.EncryptBlock(FromHex(v.szPlain).data(), block);
        EXPECT_EQ(std::vector<uint8_t>(block, block + 8), FromHex(v.szCipher)) << v.szKey << " " << v.szPlain;
        cipher.DecryptBlock(FromHex(v.szCipher).data(), block);
        EXPECT_EQ(std::vector<uint8_t>(block, block + 8), FromHex(v.szPlain)) << v.szKey << " " << v.szCipher;
    }
}

TEST(DesBlock, Fips81CbcVectorBothWays)
{
    // These 24 characters are exactly three blocks, so no padding comes in. Blocks and key are
    // those of the ECB vectors above, but the IV and the chaining change the result: the first
    // cipher block begins with E5 here and with 3F there.
    const std::vector<uint8_t> plain = Bytes("Now is the time for all ");
    const std::vector<uint8_t> expected = FromHex("E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6");
    const CDesCipher cipher(FromHex("0123456789ABCDEF").data());
    const std::vector<uint8_t> iv = FromHex("1234567890ABCDEF");
    std::vector<uint8_t> buffer(plain.size());
    DesCbcEncryptBlocks(cipher, iv.data(), plain.data(), plain.size(), buffer.data());
    EXPECT_EQ(buffer, expected);
    // In place, as the in-place decipher of the original provider does.
    DesCbcDecryptBlocks(cipher, iv.data(), buffer.data(), buffer.size(), buffer.data());
    // Each cipher block is needed again for deciphering the next one, so working in place succeeds
    // only if it is saved before being overwritten.
    EXPECT_EQ(buffer, plain);
}

// The lengths sit around the block limit. "V" is padded with seven bytes of 07, "VID_123" with one
// 01, and "VID_1234" fills its block, so a whole block of 08 follows. The last two ciphers share
// their first block because their first eight characters are the same.
TEST(DesDecrypt, RemovesPkcs5PaddingOfKnownCiphertexts)
{
    // Made once with: printf '%s' TEXT | openssl enc -des-cbc -K 4348414E47454D45 -iv 0000000000000000
    const std::pair<const char*, const char*> vectors[] = {
        {"AE2C011B09E50AD4", "V"},
        {"60C023F5A10C9982", "VID_123"},
        {"41ED20854FDAA72DDA0A83192C410684", "VID_1234"},
        {"41ED20854FDAA72D096E67467062AA58", "VID_1234&"},
    };
    for (const auto& [cipherHex, plain] : vectors) {
        const DES_OUT out = Decrypt(FromHex(cipherHex), Key("CHANGEME"));
        ASSERT_EQ(out.nResult, kDesOk) << plain;
        EXPECT_EQ(out.vPlain, Bytes(plain));
    }
}

TEST(DesDecrypt, AgreesWithOpensslForManyLengths)
{
    if (!VTQ_TEST::OpensslAvailable()) {
        GTEST_SKIP() << VTQ_TEST::kNoOpensslMessage;
    }
    std::string plain;
    for (size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 100}) {
        plain.clear();
        for (size_t i = 0; i < length; ++i) {
            // Gives 11, 84, 157, 230 and so on, and reaches 0 at i = 77, so the text of 100 bytes
            // also shows that a zero byte does not end it.
            plain += static_cast<char>((i * 73 + 11) & 0xFF);
        }
        std::string cipher;
        ASSERT_TRUE(VTQ_TEST::OpensslDesCbc(plain, "k3y#Pass", cipher)) << length;
        // Padding adds 1 to 8 bytes: 7 gives 8, 8 gives 16 and 100 gives 104.
        ASSERT_EQ(cipher.size(), (length / 8 + 1) * 8);
        const DES_OUT out = Decrypt(Bytes(cipher), Key("k3y#Pass"));
        ASSERT_EQ(out.nResult, kDesOk) << length;
        EXPECT_EQ(out.vPlain, Bytes(plain)) << length;
    }
}

TEST(DesDecrypt, BadPaddingIsADecipherFailureAndWritesNothing)
{
    const CDesCipher cipher(Key("CHANGEME"));
    const uint8_t zeroIv[8] = {};
    // Final plain blocks whose padding is not PKCS#5.
    const std::vector<std::vector<uint8_t>> finals = {
        {'A', 'B', 'C', 'D', 'E', 'F', 'G', 0x00},  {'A', 'B', 'C', 'D', 'E', 'F', 'G', 0x09},
        {'A', 'B', 'C', 'D', 'E', 'F', 0x03, 0x02}, {0x07, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},
        {'A', 'B', 'C', 'D', 'E', 'F', 'G', 0xFF},
    };
    // The last byte states the padding length, from 1 to 8, and that many bytes must carry it. The
    // finals break this with the counts 0, 9 and FF, with a 03 ahead of the 02, and with a 07
    // where the first of eight 08 belongs.
    for (const auto& finalBlock : finals) {
        // An ordinary block goes first, so the test notices if its plain text is written out
        // before the padding of the last block has been checked.
        std::vector<uint8_t> plain = Bytes("12345678");
        plain.insert(plain.end(), finalBlock.begin(), finalBlock.end());
        std::vector<uint8_t> enciphered(plain.size());
        DesCbcEncryptBlocks(cipher, zeroIv, plain.data(), plain.size(), enciphered.data());
        std::vector<uint8_t> out(32, 0xEE);
        size_t outLength = out.size();
        EXPECT_EQ(DesDecrypt(enciphered.data(), enciphered.size(), out.data(), outLength, Key("CHANGEME"), 8),
                  kDesBadBlock);
        EXPECT_EQ(out, std::vector<uint8_t>(32, 0xEE));
        EXPECT_EQ(outLength, 32u);
    }
}

TEST(DesDecrypt, LengthRoomAndKeyErrors)
{
    const std::vector<uint8_t> cipher = FromHex("41ED20854FDAA72DDA0A83192C410684");  // "VID_1234"
    uint8_t out[32] = {};
    size_t outLength = sizeof out;
    EXPECT_EQ(DesDecrypt(cipher.data(), 7, out, outLength, Key("CHANGEME"), 8), kDesBadLength);
    EXPECT_EQ(DesDecrypt(cipher.data(), 9, out, outLength, Key("CHANGEME"), 8), kDesBadLength);
    // Zero is a multiple of eight, but there is no last block to take padding from, hence a
    // different code than for 7 and 9.
    EXPECT_EQ(DesDecrypt(cipher.data(), 0, out, outLength, Key("CHANGEME"), 8), kDesBadBlock);
    EXPECT_EQ(DesDecrypt(cipher.data(), 16, out, outLength, nullptr, 8), kDesBadKey);
    // The room must cover the input, although the plain text alone would fit.
    outLength = 15;
    EXPECT_EQ(DesDecrypt(cipher.data(), 16, out, outLength, Key("CHANGEME"), 8), kDesNoRoom);
    EXPECT_EQ(outLength, 15u);
    outLength = 16;
    EXPECT_EQ(DesDecrypt(cipher.data(), 16, out, outLength, Key("CHANGEME"), 8), kDesOk);
    EXPECT_EQ(outLength, 8u);
}

TEST(DesDecrypt, ShortKeyIsZeroFilledAndOnlyEightBytesCount)
{
    const uint8_t zeroIv[8] = {};
    const uint8_t padded[8] = {'A', 'B', 0, 0, 0, 0, 0, 0};
    // The padding is written by hand, since DesCbcEncryptBlocks works on whole blocks and adds
    // none: six characters and two bytes of 02.
    const std::vector<uint8_t> plain = Bytes("VID_AB\x02\x02");
    std::vector<uint8_t> enciphered(8);
    DesCbcEncryptBlocks(CDesCipher(padded), zeroIv, plain.data(), 8, enciphered.data());
    const DES_OUT shortKey = Decrypt(enciphered, Key("AB"), 2);
    ASSERT_EQ(shortKey.nResult, kDesOk);
    EXPECT_EQ(shortKey.vPlain, Bytes("VID_AB"));

    const std::vector<uint8_t> known = FromHex("AE2C011B09E50AD4");  // "V" under CHANGEME
    // Seventeen bytes are passed, and only the first eight make the key.
    EXPECT_EQ(Decrypt(known, Key("CHANGEME and more"), 17).vPlain, Bytes("V"));
}

TEST(DecodeDeviceIdText, ResultsAndZeroedOutput)
{
    const uint8_t* key = Key("CHANGEME");
    // "VID_123" enciphered under CHANGEME, in Base64.
    const std::string good = "YMAj9aEMmYI=";
    std::array<uint8_t, 32> out{};
    // Filled so that the zero found at index 20 must have been written by the call.
    out.fill(0xEE);
    size_t outLength = out.size();
    ASSERT_EQ(CDeviceIdMgr::DecodeDeviceIdText(good.data(), good.size(), out.data(), outLength, key), kDecodeOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), outLength), "VID_123");
    // Padding and the rest of the room are zero, so the text ends at its first zero.
    for (size_t i = outLength; i < 8; ++i) {
        // outLength is 7, so the loop looks at index 7 alone, where the single padding byte of a
        // seven-character text is 1.
        EXPECT_EQ(out[i], 1u);
    }
    EXPECT_EQ(out[20], 0u);

    struct CASE {
        std::string strText;
        // DES ignores the lowest bit of each key byte, so a wrong key has to differ in another
        // bit. The last letters E (0x45) and F (0x46) differ in bit 1 as well.
        const char* szKey;
        size_t nRoom;
        int nExpected;
    };
    const CASE cases[] = {
        {"YMAj9aEMmYI", "CHANGEME", 32, kDecodeBadBase64},
        {"YMAj*aEMmYI=", "CHANGEME", 32, kDecodeBadBase64},
        {"", "CHANGEME", 32, kDecodeBadBase64},
        {"YMAj9aEMmQ==", "CHANGEME", 32, kDecodeDecipherFailed},  // 7 bytes: no whole block
        {good, "CHANGEME", 7, kDecodeDecipherFailed},             // no room for the block
        {good, "CHANGEMF", 32, kDecodeDecipherFailed},            // another key: bad padding
    };
    for (const CASE& c : cases) {
        outLength = c.nRoom;
        EXPECT_EQ(
            CDeviceIdMgr::DecodeDeviceIdText(c.strText.data(), c.strText.size(), out.data(), outLength, Key(c.szKey)),
            c.nExpected)
            << c.strText << " " << c.szKey;
    }
}

TEST(Trim, StripsOnlyTheGivenCharacterAtBothEnds)
{
    // Blanks inside the text stay, a text of blanks alone becomes empty, and a tab is kept because
    // only the given character counts.
    const std::pair<std::string, std::string> cases[] = {
        {"  VID_1234 & x  ", "VID_1234 & x"}, {"", ""}, {"    ", ""}, {"a", "a"}, {"\tx ", "\tx"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(Trim(text, ' '), expected) << '"' << text << '"';
    }
    EXPECT_EQ(Trim("xxaxbxx", 'x'), "axb");
}
