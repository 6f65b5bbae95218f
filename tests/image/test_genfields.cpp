#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "image/GenConfigFields.h"
#include "image/RomDataMgr.h"
#include "image/SerialNumber.h"

using namespace VTQ_IMAGE;

namespace {

GEN_CONFIG Decode(const uint8_t* block)
{
    CGenConfigMgr mgr;
    mgr.ParseGenConfig(block);
    GEN_CONFIG rec{};
    mgr.GetGenConfig(rec);
    return rec;
}

void Encode(const GEN_CONFIG& rec, uint8_t* block)
{
    CGenConfigMgr mgr;
    mgr.SetGenConfig(rec);
    mgr.BuildGenConfig(block);
}

std::array<uint8_t, kGenConfigSize> DefaultBlock()
{
    std::array<uint8_t, kGenConfigSize> block{};
    std::memcpy(block.data(), GetDefaultImage(), block.size());
    return block;
}

// The block's bits a row claims: bit b of byte i is (i, b).
std::set<std::pair<int, int>> BitsOf(const GEN_FIELD& f)
{
    std::set<std::pair<int, int>> bits;
    for (const BLOCK_BITS& piece : f.Bits)
        for (int b = piece.btLowBit; b < piece.btLowBit + piece.btCount; ++b)
            bits.insert({piece.btOffset, b});
    for (int i = f.btBlockAt; i < f.btBlockAt + f.btBlockBytes; ++i)
        for (int b = 0; b < 8; ++b)
            bits.insert({i, b});
    return bits;
}

}  // namespace

TEST(GenConfigFields, EveryMemberOfTheRecordHasExactlyOneRow)
{
    std::vector<const GEN_FIELD*> rows;
    for (const GEN_FIELD& f : g_GenFields)
        rows.push_back(&f);
    std::sort(rows.begin(), rows.end(),
              [](const GEN_FIELD* a, const GEN_FIELD* b) { return a->Record.wAt < b->Record.wAt; });
    // The rows tile GEN_CONFIG from its first byte to its last member: no member is
    // missing, none has two rows.
    uint32_t dwNext = 0;
    for (const GEN_FIELD* f : rows) {
        EXPECT_EQ(f->Record.wAt, dwNext) << f->Record.szName;
        dwNext = f->Record.wAt + f->Record.wSize;
        EXPECT_EQ(FindGenField(f->Record.szName), f);
        switch (f->nStorage) {
        case STORE_CODE:
            EXPECT_EQ(f->Record.wSize, 1u) << f->Record.szName;
            break;
        case STORE_WORD:
            EXPECT_EQ(f->Record.wSize, 2u) << f->Record.szName;
            break;
        case STORE_BYTES:
            EXPECT_EQ(f->Record.wSize, f->btBlockBytes) << f->Record.szName;
            break;
        case STORE_AREA:
        case STORE_TEXT:
            EXPECT_GE(f->Record.wSize, kStringAreaSize) << f->Record.szName;
            break;
        }
    }
    EXPECT_LE(dwNext, sizeof(GEN_CONFIG));
    EXPECT_GT(dwNext + alignof(GEN_CONFIG), sizeof(GEN_CONFIG));
    EXPECT_EQ(FindGenField("btNothing"), nullptr);

    // show --json "record" and diff: the numbers, then the texts, then the byte arrays.
    std::vector<std::string> order;
    for (const GEN_FIELD* f : GenFieldsInRecordOrder())
        order.push_back(f->Record.szName);
    ASSERT_EQ(order.size(), kGenFieldCount);
    EXPECT_EQ(order.front(), "btSignature");
    const std::vector<std::string> tail(order.end() - 7, order.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"btGainA", "btGainB", "btGainC", "szProduct", "szManufacturer",
                                              "szStrings", "btSerial"}));
}

TEST(GenConfigFields, NoTwoFieldsShareABitAndEveryPieceFitsTheBlock)
{
    std::map<std::pair<int, int>, std::string> owner;
    for (const GEN_FIELD& f : g_GenFields) {
        for (const BLOCK_BITS& piece : f.Bits) {
            EXPECT_LE(piece.btLowBit + piece.btCount, 8) << f.Record.szName;
            EXPECT_LT(piece.btOffset, kGenConfigSize) << f.Record.szName;
        }
        EXPECT_LE(f.btBlockAt + f.btBlockBytes, kGenConfigSize) << f.Record.szName;
        if (f.nStorage == STORE_CODE) {
            EXPECT_GE(f.Max(), 1u) << f.Record.szName;
            EXPECT_LE(f.Max(), 0xFFu) << f.Record.szName;
        }
        if (f.nStorage == STORE_WORD) {
            EXPECT_EQ(f.Max(), 0xFFFFu) << f.Record.szName;
        }
        if (f.nStorage == STORE_TEXT) {
            EXPECT_TRUE(BitsOf(f).empty()) << f.Record.szName << ": a text is cut from the area";
        }
        // What is only read (the signature and the option byte as loaded) may lie under
        // written fields; what is written never shares a bit.
        if (f.bReadOnly && f.nStorage != STORE_AREA)
            continue;
        for (const auto& bit : BitsOf(f)) {
            const auto [it, bNew] = owner.emplace(bit, f.Record.szName);
            EXPECT_TRUE(bNew) << f.Record.szName << " and " << it->second << " share byte 0x" << std::hex << bit.first
                              << " bit " << bit.second;
        }
    }
    EXPECT_TRUE(FindGenField("btSignature")->bReadOnly);
    EXPECT_TRUE(FindGenField("btOptions")->bReadOnly);
}

TEST(GenConfigFields, KeysOptionsAndLinesAreUniqueAndComplete)
{
    std::set<std::string> keys = {"record_volume_max_db", "record_volume_min_db"};  // the range's, no field's
    // set's own options, for the files and the banks.
    std::set<std::string> options = {"-o",     "--output",    "-f",          "--force", "--agc-ir-bank",
                                     "--grow", "--ir-enable", "--nec-ir-gpo"};
    std::set<std::string> labels = {"Image size:", "Signature:", "Record volume range:"};
    std::set<std::string> shownWith;
    for (const GEN_FIELD& f : g_GenFields)
        if (f.szEnable) {
            const GEN_FIELD* pEnable = FindGenField(f.szEnable);
            ASSERT_NE(pEnable, nullptr) << f.szEnable;
            EXPECT_EQ(pEnable->nValue, VALUE_FLAG) << f.szEnable;
            EXPECT_EQ(pEnable->szLabel, nullptr) << f.szEnable << " is shown on " << f.Record.szName << "'s line";
            shownWith.insert(f.szEnable);
        }
    for (const GEN_FIELD& f : g_GenFields) {
        const std::string name = f.Record.szName;
        if (f.szLabel) {
            EXPECT_TRUE(labels.insert(f.szLabel).second) << f.szLabel;
        }
        for (const char* key : f.szKeys) {
            if (key) {
                EXPECT_TRUE(keys.insert(key).second) << key;
            }
        }
        // A field with a line has keys, and a field with keys is shown: on its own line
        // or on another's.
        EXPECT_EQ(f.szLabel != nullptr || shownWith.count(name) > 0, f.szKeys[0] != nullptr) << name;
        EXPECT_EQ(f.szLabel == nullptr && shownWith.count(name) == 0, f.nValue == VALUE_RAW) << name;
        for (const GEN_OPTION& option : f.Options)
            if (option.szName) {
                EXPECT_TRUE(options.insert(option.szName).second) << option.szName;
                EXPECT_EQ(std::string(option.szName).rfind("--", 0), 0u) << option.szName;
                EXPECT_NE(option.szHelp, nullptr) << option.szName;
                EXPECT_FALSE(f.bReadOnly) << option.szName;
            }
        // A raw code stands beside a value as the editor offers it.
        if (f.Options[1].szName) {
            EXPECT_NE(f.Options[0].szName, nullptr) << name;
        }
    }
    // Every field a person reads can be set, except the second input, which follows the
    // record device.
    for (const GEN_FIELD& f : g_GenFields) {
        if (f.nValue != VALUE_RAW && f.nValue != VALUE_SECOND_INPUT) {
            EXPECT_NE(f.Options[0].szName, nullptr) << f.Record.szName;
        }
    }
}

// Each number alone: encoded, it changes its own bits and no other, and decodes back to
// itself; the fields that are only read are never written.
TEST(GenConfigFields, EachNumberRoundTripsAloneThroughTheCodec)
{
    const std::array<uint8_t, kGenConfigSize> base = DefaultBlock();
    const GEN_CONFIG baseRec = Decode(base.data());
    for (const GEN_FIELD& f : g_GenFields) {
        if (!f.IsNumber())
            continue;
        const std::set<std::pair<int, int>> own = BitsOf(f);
        // A product length also says where the manufacturer starts in the string area.
        const std::string name = f.Record.szName;
        const bool bPlacesText = name == "btProductLen" || name == "btManufacturerLen";
        for (unsigned v : {0u, 1u, f.Max(), f.Max() & 0x5555u, f.Max() & 0xAAAAu}) {
            GEN_CONFIG rec = baseRec;
            f.Set(rec, v);
            std::array<uint8_t, kGenConfigSize> block = base;
            Encode(rec, block.data());
            if (f.bReadOnly) {
                EXPECT_EQ(block, base) << f.Record.szName;
                continue;
            }
            for (size_t i = 0; i < block.size(); ++i) {
                for (int b = 0; b < 8; ++b) {
                    if (own.count({static_cast<int>(i), b}) == 0 &&
                        !(bPlacesText && i >= kStringAreaOffset && i < kStringAreaOffset + kStringAreaSize)) {
                        ASSERT_EQ((block[i] >> b) & 1, (base[i] >> b) & 1)
                            << f.Record.szName << "=" << v << " changed byte 0x" << std::hex << i << " bit " << b;
                    }
                }
            }
            EXPECT_EQ(f.Decode(block.data()), v) << f.Record.szName;
            const GEN_CONFIG back = Decode(block.data());
            // (The option byte as loaded holds the enable bits too.)
            for (const GEN_FIELD& g : g_GenFields) {
                if (g.IsNumber() && !(g.bReadOnly && &g != &f)) {
                    EXPECT_EQ(g.Get(back), &g == &f ? v : g.Get(baseRec))
                        << f.Record.szName << "=" << v << ": " << g.Record.szName;
                }
            }
        }
    }
    // The serial's bytes come back as they went in, and sit where the row says.
    GEN_CONFIG rec = baseRec;
    SetRecordSerial(rec, 0xA1B2C3D4E5F6);
    std::array<uint8_t, kGenConfigSize> block = base;
    Encode(rec, block.data());
    EXPECT_EQ(RecordSerial(Decode(block.data())), 0xA1B2C3D4E5F6u);
    EXPECT_EQ(block[FindGenField("btSerial")->btBlockAt], 0xA1);
}

TEST(SerialNumber, OneFormatterAndOneParser)
{
    EXPECT_EQ(FormatSerial(0), "000000000000");
    EXPECT_EQ(FormatSerial(0xABCDEF012345), "ABCDEF012345");
    EXPECT_EQ(FormatSerial(kSerialMax), "FFFFFFFFFFFF");

    struct CASE {
        const char* pszText;
        size_t nMinDigits;
        bool bOk;
        uint64_t qwSerial;
    };
    const CASE cases[] = {
        {"abcdef012345", kSerialDigits, true, 0xABCDEF012345},
        {"00000000000A", kSerialDigits, true, 0x0A},
        {"123", kSerialDigits, false, 0},  // a serial given in full has all 12 digits
        {"1234567890123", kSerialDigits, false, 0},
        {"0x1234567890", kSerialDigits, false, 0},
        {"12345678901G", kSerialDigits, false, 0},
        {"123", 0, true, 0x123},  // the serial box and set --serial: right-aligned
        {"", 0, true, 0},
        {"FFFFFFFFFFFF", 0, true, kSerialMax},
        {"12 3", 0, false, 0},
        {"1234567890123", 0, false, 0},
    };
    for (const CASE& c : cases) {
        uint64_t qwSerial = 0x77;
        std::string why;
        EXPECT_EQ(ParseSerial(c.pszText, qwSerial, why, c.nMinDigits), c.bOk) << c.pszText;
        EXPECT_EQ(qwSerial, c.bOk ? c.qwSerial : 0x77u) << c.pszText;
        EXPECT_EQ(why.empty(), c.bOk) << c.pszText;
    }
    uint64_t qwSerial = 0;
    std::string why;
    ParseSerial("123", qwSerial, why);
    EXPECT_EQ(why, "serial '123' is not 12 hexadecimal digits");
}

// `program --serial-start` puts each board's serial into the image it writes: only the
// six serial bytes and the serial bit may change, whatever else the file holds.
TEST(SerialNumber, PutChangesTheSerialAndItsBitAndNothingElse)
{
    std::array<uint8_t, 512> image{};
    std::memcpy(image.data(), GetDefaultImage(), kGenConfigSize);
    std::fill(image.begin() + kGenConfigSize, image.end(), 0xFF);
    // A short product length byte: the string area holds bytes past both strings, which
    // a decode and encode of the block would clear.
    image[0x08] = static_cast<uint8_t>((image[0x08] & 0x03) | (3 << 2));
    const std::array<uint8_t, 512> before = image;

    PutSerial(image.data(), 0x0000ABCD1234);
    EXPECT_EQ(GetSerial(image.data()), 0x0000ABCD1234u);
    EXPECT_EQ(RecordSerial(Decode(image.data())), 0x0000ABCD1234u);
    EXPECT_EQ(Decode(image.data()).btSerialEnable, 1);
    for (size_t i = 0; i < image.size(); ++i) {
        if (i >= 0x1C && i <= 0x21)
            continue;
        const uint8_t btMask = i == 0x01 ? 0x02 : 0x00;
        EXPECT_EQ(image[i] & ~btMask, before[i] & ~btMask) << "byte 0x" << std::hex << i;
    }
}
