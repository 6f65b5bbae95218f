// The device-ID store: any bytes as the INI file, then every group loaded and
// checked, and the accepted identities used as the search uses them. The Base64
// and DES layers also take the raw bytes directly.
#include <fstream>
#include <string>

#include "FuzzTargets.h"
#include "devlib/UsbHidMgr.h"
#include "devlib/Usb46xxNames.h"
#include "devlib/deviceid/DeviceIdMgr.h"
#include "platform/IniDeviceIdStore.h"

namespace VTQ_FUZZ {
namespace {

using namespace DEVICEID_MGR;

// Feeds arbitrary bytes to the device-ID code along two paths. FuzzDeviceIdStore writes them to an
// INI file, opens one store on it and has CheckGroup load each of the four groups from that store,
// checking the entries and using them for matching. CheckCodecs then gives the same bytes straight
// to the decoders, which input that is no well-formed INI file might not reach. The file must be
// written before the store is built on its path.
void CheckGroup(const std::string& name, VTQ_PLATFORM::CIniDeviceIdStore& store)
{
    CDeviceIdMgr group;
    const int nLoad = group.Load(name, store);
    FUZZ_CHECK(nLoad == kLoadOk || nLoad == kLoadCannotOpen || nLoad == kLoadMalformedEntry);
    if (nLoad == kLoadCannotOpen)
        FUZZ_CHECK(group.RawEntries().empty() && group.AcceptedEntries().empty());
    FUZZ_CHECK(group.AcceptedEntries().size() <= group.RawEntries().size());
    for (const std::string& raw : group.RawEntries())
        FUZZ_CHECK(raw.size() <= kMaxDeviceIdValueBytes);
    for (const auto& entry : group.AcceptedEntries()) {
        // An accepted identity is one of the raw entries' clear parts.
        bool bFound = false;
        // An entry without a comma is compared whole, because find then gives npos and substr
        // takes everything.
        for (const std::string& raw : group.RawEntries())
            bFound = bFound || Trim(raw.substr(0, raw.find(',')), ' ') == entry.first;
        FUZZ_CHECK(bFound);
        std::string vidText, pidText;
        const int nParse = USBHID_MGR::CUsbHidMgr::ParseDeviceIdPatterns(entry.first, vidText, pidText);
        FUZZ_CHECK(nParse == USBHID_MGR::kParseOk || nParse == USBHID_MGR::kParseNoVid ||
                   nParse == USBHID_MGR::kParseNoPid);
        FUZZ_CHECK(vidText.size() <= 4 && pidText.size() <= 4);
    }
    // Only the calls matter here, not their answers; they must come before Clear, while the group
    // still holds its entries. 0x0000 and 0xFFFF are the ends of the ID range.
    for (const uint16_t wId : {uint16_t{0x0000}, uint16_t{0x3A70}, uint16_t{0x4620}, uint16_t{0xFFFF}})
        (void)USBHID_MGR::CUsbHidMgr::IsDeviceInGroup(group, wId, 0x4620);
    group.Clear();
    FUZZ_CHECK(group.RawEntries().empty() && group.AcceptedEntries().empty());
}

void CheckCodecs(const uint8_t* data, size_t size)
{
    const char* pszText = reinterpret_cast<const char*>(data);
    uint8_t btOut[kDecodeBufferBytes];
    size_t nRoom = size < sizeof btOut ? size : sizeof btOut;
    const int nBase64 = Base64Decode(pszText, size, btOut, nRoom);
    // A range check that relies on the order of the result codes; a code added outside these two
    // ends needs a change here.
    FUZZ_CHECK(nBase64 >= kBase64Ok && nBase64 <= kBase64BadCharacter);
    FUZZ_CHECK(nRoom <= sizeof btOut);

    const uint8_t btKey[kGroupKeyChars] = {'C', 'H', 'A', 'N', 'G', 'E', 'M', 'E'};
    size_t nPlain = sizeof btOut;
    const int nDes = DesDecrypt(data, size, btOut, nPlain, btKey, sizeof btKey);
    FUZZ_CHECK(nDes == kDesOk || nDes == kDesBadLength || nDes == kDesBadBlock || nDes == kDesNoRoom);
    // Successful decryption must drop 1 to 8 bytes of padding, so 16 bytes in give 8 to 15 out.
    // Testing nPlain < size first keeps the subtraction from wrapping.
    if (nDes == kDesOk)
        FUZZ_CHECK(nPlain < size && size - nPlain <= 8);

    // The size argument carries the room in and the length out, so each decoder gets a freshly set
    // one.
    size_t nDecoded = sizeof btOut;
    const int nDecode = CDeviceIdMgr::DecodeDeviceIdText(pszText, size, btOut, nDecoded, btKey);
    FUZZ_CHECK(nDecode == kDecodeOk || nDecode == kDecodeBadBase64 || nDecode == kDecodeDecipherFailed ||
               nDecode == kDecodeNoMemory);
    FUZZ_CHECK(nDecoded <= sizeof btOut);
}

}  // namespace

int FuzzDeviceIdStore(const uint8_t* data, size_t size)
{
    const std::string path = std::string(ScratchDir()) + "/deviceid-groups.ini";
    {
        // The inner block closes the stream, and so flushes it, before the store opens the path;
        // trunc drops the previous input's bytes.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        FUZZ_CHECK(out.good());
    }
    VTQ_PLATFORM::CIniDeviceIdStore store(path);
    FUZZ_CHECK(store.IsRead());
    std::string key;
    if (store.GetGroupKey(key))
        FUZZ_CHECK(!key.empty());
    for (const char* pszGroup : {USB46XX_MGR::kUsbGroupName, USB46XX_MGR::kHidGroupName, USB46XX_MGR::kAudioGroupName,
                                 USB46XX_MGR::kHidSymGroupName})
        CheckGroup(pszGroup, store);
    CheckCodecs(data, size);
    return 0;
}

}  // namespace VTQ_FUZZ
