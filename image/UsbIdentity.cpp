/*
 * Works out the USB identity that an image or the built-in defaults give, and compares or prints
 * such identities. BootIdentity chooses between the two sources by the image's signature. Optional
 * strings travel with a bHas flag, and the comparison and the description use a text only when its
 * flag is set.
 */
#include "image/UsbIdentity.h"

#include <cstdio>

#include "image/GenConfig.h"

#ifndef VTQ_DEFAULT_VID
#error "VTQ_DEFAULT_VID must be set by the build"
#endif

namespace VTQ_IMAGE {

namespace {

std::string Hex4(uint16_t value)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", value);
    return buf;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// "product \"x\", not \"y\"" when a wanted string is missing or other.
void CompareString(const char* what, bool wantedOn, const std::string& wanted, bool seenOn, const std::string& seen,
                   std::vector<std::string>& out)
{
    // A string that is present but not wanted is therefore no difference.
    if (!wantedOn)
        return;
    if (!seenOn)
        out.push_back(std::string(what) + " absent, not " + Quoted(wanted));
    else if (seen != wanted)
        out.push_back(std::string(what) + " " + Quoted(seen) + ", not " + Quoted(wanted));
}

}  // namespace

USB_IDENTITY BuiltInIdentity()
{
    // Only the product string is switched on here; the manufacturer and serial keep what
    // USB_IDENTITY starts with.
    USB_IDENTITY id;
    id.wVID = static_cast<uint16_t>(VTQ_DEFAULT_VID);
    id.wPID = kBuiltInPid;
    id.bHasProduct = true;
    id.strProduct = kBuiltInProduct;
    return id;
}

USB_IDENTITY ImageIdentity(const uint8_t* image)
{
    // A local codec decodes the block into a record, so the image is only read and no state
    // outlasts the call.
    CGenConfigMgr codec;
    codec.ParseGenConfig(image);
    GEN_CONFIG rec{};
    codec.GetGenConfig(rec);
    USB_IDENTITY id;
    id.wVID = rec.wVID;
    id.wPID = rec.wPID;
    // The enable byte decides, not the text: a record may still hold characters for a string that
    // is switched off, and these must not show up in the identity.
    id.bHasProduct = rec.btProductEnable != 0;
    if (id.bHasProduct)
        id.strProduct = reinterpret_cast<const char*>(rec.szProduct);
    id.bHasManufacturer = rec.btManufacturerEnable != 0;
    if (id.bHasManufacturer)
        id.strManufacturer = reinterpret_cast<const char*>(rec.szManufacturer);
    id.bHasSerial = rec.btSerialEnable != 0;
    if (id.bHasSerial) {
        char digits[16];
        // Same form as FormatSerial gives, 12 upper-case digits with leading zeros.
        // IdentityDifferences compares serials as text, so a change of case or width here would
        // show up as a difference.
        std::snprintf(digits, sizeof digits, "%02X%02X%02X%02X%02X%02X", rec.btSerial[0], rec.btSerial[1],
                      rec.btSerial[2], rec.btSerial[3], rec.btSerial[4], rec.btSerial[5]);
        id.strSerial = digits;
    }
    return id;
}

USB_IDENTITY BootIdentity(const uint8_t* image)
{
    return IsValidSignature(image) ? ImageIdentity(image) : BuiltInIdentity();
}

std::vector<std::string> IdentityDifferences(const USB_IDENTITY& wanted, const USB_IDENTITY& seen)
{
    std::vector<std::string> out;
    // The arguments are not interchangeable: `wanted` decides which strings are checked, and each
    // text names the seen value first. Wanted 4620 and seen 4621 gives "PID 4621, not 4620".
    if (seen.wVID != wanted.wVID)
        out.push_back("VID " + Hex4(seen.wVID) + ", not " + Hex4(wanted.wVID));
    if (seen.wPID != wanted.wPID)
        out.push_back("PID " + Hex4(seen.wPID) + ", not " + Hex4(wanted.wPID));
    CompareString("product", wanted.bHasProduct, wanted.strProduct, seen.bHasProduct, seen.strProduct, out);
    CompareString("manufacturer", wanted.bHasManufacturer, wanted.strManufacturer, seen.bHasManufacturer,
                  seen.strManufacturer, out);
    CompareString("serial", wanted.bHasSerial, wanted.strSerial, seen.bHasSerial, seen.strSerial, out);
    return out;
}

std::string DescribeIdentity(const USB_IDENTITY& identity)
{
    std::string text = Hex4(identity.wVID) + ":" + Hex4(identity.wPID);
    if (identity.bHasManufacturer)
        text += " manufacturer " + Quoted(identity.strManufacturer);
    if (identity.bHasProduct)
        text += " product " + Quoted(identity.strProduct);
    // The serial goes in without quotes, unlike the two free texts, which may contain spaces.
    if (identity.bHasSerial)
        text += " serial " + identity.strSerial;
    return text;
}

}  // namespace VTQ_IMAGE
