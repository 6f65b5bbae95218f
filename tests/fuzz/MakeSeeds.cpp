// make_fuzz_seeds DIR: writes the seed corpus of every fuzz target into DIR/<target>/,
// all made with the project's own code: images from the built-in default through the
// image writers, the example device-ID store, descriptors and uevent texts of the
// chip's interfaces, and chip answers recorded from the simulated chip.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ChipStream.h"
#include "FuzzTargets.h"
#include "cli/ImageIo.h"
#include "image/ImageState.h"
#include "image/RomDataMgr.h"
#include "sim/SimChipFile.h"
#include "sim/SimHidBackend.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Set once by main before the makers run; Put builds each seed's path from it, so no maker may run
// earlier.
fs::path g_Root;

// Writes one seed as `seed-<name>` in the target's own directory, which is made on first use. An
// existing file of that name is replaced, so a rerun refreshes the corpus, but two seeds of one
// target need different names.
void Put(const char* target, const std::string& name, const Bytes& bytes)
{
    const fs::path dir = g_Root / target;
    fs::create_directories(dir);
    std::ofstream out(dir / ("seed-" + name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Copies by length, not up to a NUL, so a text may hold NUL bytes and still reach the file whole.
void Put(const char* target, const std::string& name, const std::string& text)
{
    Put(target, name, Bytes(text.begin(), text.end()));
}

// Gives an empty vector when the file cannot be opened; MakeChipFileSeeds relies on that to notice
// a chip file that was not made.
Bytes ReadWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- Images ------------------------------------------------------------------------

Bytes Saved(VTQ_IMAGE::CImageState& state, const char* ext)
{
    // The extension chooses the format: SaveImageFile gets no other hint whether to write raw
    // bytes or hex text.
    const fs::path path = fs::path(VTQ_FUZZ::ScratchDir()) / (std::string("seed.") + ext);
    if (VTQ_CLI::SaveImageFile(path.string(), state, true).nExitCode != 0)
        std::fprintf(stderr, "make_fuzz_seeds: cannot save %s\n", path.c_str());
    // Runs after a failed save too; with no file there the result is empty, and the caller still
    // writes a seed from it.
    Bytes bytes = ReadWhole(path);
    fs::remove(path);
    return bytes;
}

void MakeImageSeeds()
{
    auto pState = std::make_unique<VTQ_IMAGE::CImageState>();
    pState->LoadDefaultImage();
    Put("image_intake", "default.bin", Saved(*pState, "bin"));
    Put("image_intake", "default.hex", Saved(*pState, "hex"));

    // A 24C04 image with an I2C initial bank and the AGC/IR bank after it.
    pState->m_dwImageSize = pState->m_dwReadRomSize = 512;
    VTQ_IMAGE::_I2C_INIT_BANK bank{};
    // Steps of 7, cut to 8 bits by the cast, make neighbouring bytes differ, so a byte that moved
    // by one place shows up.
    for (size_t i = 0; i < sizeof bank.btData; ++i)
        bank.btData[i] = static_cast<uint8_t>(i * 7);
    // Must follow the loop, which has just put a pattern value in this last byte.
    bank.btData[sizeof bank.btData - 1] = 0x00;  // not the end mark
    pState->m_I2CInit.AddI2CBank(bank);
    pState->m_AgcIr.LoadAgcIrDefault();
    pState->m_AgcIr.SetExist(true);
    Put("image_intake", "banks-24c04.bin", Saved(*pState, "bin"));

    // The same with two EQ extern banks after them (byte 0x8D bit 0 announces them).
    Bytes image = Saved(*pState, "bin");
    // Patched in the saved bytes, not in the state. The OR keeps the other bits that the writer
    // put in this byte.
    image[0x8D] |= 0x01;
    const size_t nEq = 0x140;
    // The low six bits hold the banks' offset in units of 16 bytes, and the top two bits stay as
    // they were. 0x140 is 320, and 320 / 16 = 20, so 0x14 goes in. The offset must therefore be a
    // multiple of 16 and at most 63 * 16 = 1008.
    image[0x8E] = static_cast<uint8_t>((image[0x8E] & 0xC0) | (nEq / 16));
    // Two banks of 16 bytes, at 320 to 351, well inside the 512-byte image. The values run from
    // 0x00 to 0xEE and start again at index 15.
    for (size_t i = 0; i < 32; ++i)
        image[nEq + i] = static_cast<uint8_t>(0x11 * (i % 15));
    // The last byte of a bank tells whether the list ends there: 0x00 at offset 335 lets a second
    // bank follow, 0x80 at offset 351 closes the list. Both are set after the fill, which would
    // otherwise leave 0x11 in the second.
    image[nEq + 15] = 0x00;
    image[nEq + 31] = 0x80;  // the last bank
    Put("image_intake", "eq-24c04.bin", image);

    pState->LoadDefaultImage();
    pState->m_dwImageSize = pState->m_dwReadRomSize = 2048;
    // A saved hex file takes three characters for each image byte, so this seed is 3 * 2048 = 6144
    // bytes long.
    Put("image_intake", "default-24c16.hex", Saved(*pState, "hex"));
    // Typed by hand instead of saved: three bytes in mixed case, parted by a space and by CR LF,
    // with a lone CR at the end.
    Put("image_intake", "lower-case.hex", std::string("c7 61\r\nEC\r"));
}

// Standard input: what a file holds, and what a pipe may bring.
void MakeStdinSeeds()
{
    auto pState = std::make_unique<VTQ_IMAGE::CImageState>();
    pState->LoadDefaultImage();
    Put("stdin_image", "default.bin", Saved(*pState, "bin"));
    Put("stdin_image", "default.hex", Saved(*pState, "hex"));
    // A 24C16 image a byte a line, with a space before each line end.
    pState->m_dwImageSize = pState->m_dwReadRomSize = 2048;
    const Bytes image = Saved(*pState, "bin");
    std::string spaced;
    for (const uint8_t b : image) {
        char sz[8];
        // Five characters a byte (two digits, space, CR, LF) and the closing NUL fit in the 8-byte
        // buffer. The 2048 bytes become 10240 characters, against 6144 in a saved hex file.
        std::snprintf(sz, sizeof sz, "%.2X \r\n", b);
        spaced += sz;
    }
    Put("stdin_image", "spaced-24c16.hex", spaced);
    // FuzzStdinImage expects an input of no bytes to be refused with a reason that contains the
    // word "empty".
    Put("stdin_image", "empty", std::string());
    // Not empty, yet without a single hex digit, so it takes another way through the reader than
    // the seed before it.
    Put("stdin_image", "blanks", std::string(" \r\n\t"));
}

// ---- Device-ID store ------------------------------------------------------------------

void MakeDeviceIdSeeds()
{
    // VTQ_SOURCE_DIR comes from the build, so the example is found whatever the working directory
    // is.
    const Bytes example = ReadWhole(fs::path(VTQ_SOURCE_DIR) / "platform/deviceid-groups.example.ini");
    Put("deviceid_store", "example.ini", example);
    // Keys 1 and 2 carry the same pair, once padded with blanks and once tight. Key 3 has no
    // comma, key 4 a shorter second field, key 5 an empty first one, and the last section header
    // lacks its closing bracket.
    Put("deviceid_store", "edges.ini",
        std::string("[settings]\ngroup_key=CHANGEME\n"
                    "[vtq audio deviceid group]\n"
                    "1 =   VID_XXXX&PID_4620   ,   cDfz4v93pBs5yVn2VSeitxvgnDLtVCGX  \n"
                    "2 = VID_XXXX&PID_4620,cDfz4v93pBs5yVn2VSeitxvgnDLtVCGX\n"
                    "3 = no comma\n"
                    "4 = VID_1234&PID_5678,cDfz4v93pBs5yVn2VSeitxvg\n"
                    "5 = , empty identity\n"
                    "[VTQ HID DeviceId Group\n1 = x,y\n"));
}

// ---- Report descriptors and uevent texts --------------------------------------------------

// A vendor collection with `bytes` data bytes in each direction, numbered when id != 0.
Bytes VendorDescriptor(uint8_t id, uint8_t bytes)
{
    // A vendor usage page and usage, then the application collection that the final 0xC0 closes.
    Bytes d = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01};
    // Report ID 0 is reserved in HID, so an unnumbered report has no ID item at all. The item must
    // stand before Input and Output to apply to them.
    if (id != 0)
        d.insert(d.end(), {0x85, id});
    // The logical maximum 255 needs the two-byte item 0x26: these values are signed, and a
    // one-byte 0xFF would mean -1. With 8-bit fields the report count equals the number of data
    // bytes, so id 1 and 3 bytes give a report of 1 + 3 = 4 bytes.
    d.insert(d.end(), {0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, bytes, 0x09, 0x01, 0x81, 0x02});
    // The usage is a local item that Input has used up, so it is given again for Output. Field
    // size and logical range are global and carry over.
    d.insert(d.end(), {0x95, bytes, 0x09, 0x01, 0x91, 0x02, 0xC0});
    return d;
}

void MakeHidrawSeeds()
{
    Put("report_descriptor", "type0", VendorDescriptor(0, 4));
    Put("report_descriptor", "type1", VendorDescriptor(1, 3));
    Put("report_descriptor", "type2", VendorDescriptor(1, 7));
    // Push, pop and a long item around two numbered reports.
    Bytes mixed = VendorDescriptor(1, 3);
    // Push saves ID 1, size 8 and count 3. Report 2 then has two 16-bit fields, 4 bytes and its
    // ID. Pop brings the saved values back, and 0xFE opens a long item with one data byte. An
    // Input item that FuzzReportDescriptor appends thus adds 3 bytes to report 1, not to report 2.
    mixed.insert(mixed.end(), {0xA4, 0x85, 0x02, 0x75, 0x10, 0x95, 0x02, 0x81, 0x02, 0xB4, 0xFE, 0x01, 0x00, 0x00});
    Put("report_descriptor", "push-pop", mixed);

    // Per collection: two top-level collections, a report ID before the second, a
    // nested one, and reports outside every collection.
    Bytes two = VendorDescriptor(1, 3);
    const Bytes second = VendorDescriptor(2, 7);
    two.insert(two.end(), second.begin(), second.end());
    Put("collection_lengths", "two-collections", two);
    // The ID is global, so it reaches into the collection that follows; `bare` is built with id 0
    // and brings no ID item of its own.
    Bytes idFirst = {0x85, 0x03};
    const Bytes bare = VendorDescriptor(0, 4);
    idFirst.insert(idFirst.end(), bare.begin(), bare.end());
    // Comes after the collection's 0xC0, so these two bytes of input belong to report 3 but to no
    // collection.
    idFirst.insert(idFirst.end(), {0x75, 0x08, 0x95, 0x02, 0x81, 0x02});
    Put("collection_lengths", "id-before-and-outside", idFirst);
    // The 0xC0 at the end closes only the physical collection (0xA1, 0x00), which holds eight
    // 1-bit fields without a report ID. The application collection around it stays open for
    // `inner`.
    Bytes nested = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x09, 0x01, 0xA1,
                    0x00, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0xC0};
    const Bytes inner = VendorDescriptor(4, 7);
    nested.insert(nested.end(), inner.begin(), inner.end());
    // `inner` closed its own collection; this closes the outer one.
    nested.push_back(0xC0);
    Put("collection_lengths", "nested", nested);
    Put("collection_lengths", "type2", VendorDescriptor(1, 7));

    Put("uevent_text", "hidraw",
        std::string("DRIVER=hid-generic\nHID_ID=0003:00003A70:00004620\nHID_NAME=Bench Headset\n"
                    "HID_PHYS=usb-0000:00:14.0-1/input3\nHID_UNIQ=\nMODALIAS=hid:b0003g0001v00003A70p00004620\n"));
    Put("uevent_text", "netlink",
        std::string("add@/devices/virtual/misc/uhid/0003:3A70:4620.0001/hidraw/hidraw0\0ACTION=add\0"
                    "DEVNAME=hidraw0\0SUBSYSTEM=hidraw\0HID_ID=0003:00003a70:00004620\0",
                    150));
    // FuzzUeventText cuts its input at size / 2: these 10 bytes give "3a70\n" as idVendor and
    // "4620\n" as idProduct.
    Put("uevent_text", "usb-ids", std::string("3a70\n4620\n"));
}

// ---- Chip answers ----------------------------------------------------------------------------

// Passes everything to the simulated bus and keeps the input reports' bytes 1...
class CRecordingBackend final : public USBHID_MGR::IHidBackend {
public:
    // Keeps only a reference, so the inner backend must outlive the recorder.
    explicit CRecordingBackend(USBHID_MGR::IHidBackend& inner) : m_Inner(inner) {}
    // Answers of all handles in the order they were read, with nothing between them.
    Bytes m_vReplies;

    bool EnumerateHidInterfaces(std::vector<USBHID_MGR::HID_INTERFACE_INFO>& out) override
    {
        return m_Inner.EnumerateHidInterfaces(out);
    }
    USBHID_MGR::HidHandle Open(const std::string& path) override { return m_Inner.Open(path); }
    void Close(USBHID_MGR::HidHandle h) override { m_Inner.Close(h); }
    bool GetAttributes(USBHID_MGR::HidHandle h, uint16_t& vid, uint16_t& pid) override
    {
        return m_Inner.GetAttributes(h, vid, pid);
    }
    bool HasReportParser(USBHID_MGR::HidHandle h) override { return m_Inner.HasReportParser(h); }
    bool GetReportLengths(USBHID_MGR::HidHandle h, uint32_t& in, uint32_t& out) override
    {
        return m_Inner.GetReportLengths(h, in, out);
    }
    bool SetOutputReport(USBHID_MGR::HidHandle h, const uint8_t* data, size_t length) override
    {
        return m_Inner.SetOutputReport(h, data, length);
    }
    bool GetInputReport(USBHID_MGR::HidHandle h, uint8_t* data, size_t length) override
    {
        const bool bOk = m_Inner.GetInputReport(h, data, length);
        // Recorded only after the inner call has filled the buffer, and only on success. Byte 0 is
        // the report ID and is left out, so a 4-byte report adds 3 bytes.
        if (bOk && length > 0)
            m_vReplies.insert(m_vReplies.end(), data + 1, data + length);
        return bOk;
    }
    bool ListUsbDeviceNames(std::vector<std::string>& out) override { return m_Inner.ListUsbDeviceNames(out); }
    void SetNoticeSink(std::function<void(const USBHID_MGR::HID_NOTICE&)> sink) override
    {
        m_Inner.SetNoticeSink(std::move(sink));
    }
    int NotifyFd() override { return m_Inner.NotifyFd(); }
    void DispatchNotices() override { m_Inner.DispatchNotices(); }

private:
    USBHID_MGR::IHidBackend& m_Inner;
};

// The header describing the bus as the simulated backend shows it.
VTQ_FUZZ::STREAM_HEADER Describe(USBHID_MGR::IHidBackend& bus, uint8_t mode)
{
    VTQ_FUZZ::STREAM_HEADER h;
    h.btMode = mode;
    std::vector<USBHID_MGR::HID_INTERFACE_INFO> itfs;
    bus.EnumerateHidInterfaces(itfs);
    for (const auto& info : itfs) {
        VTQ_FUZZ::STREAM_INTERFACE itf;
        // Opened just to ask for IDs and lengths, and closed again before the next interface, so
        // the drive finds no handle left open from here.
        const USBHID_MGR::HidHandle handle = bus.Open(info.strPath);
        uint32_t in = 0, out = 0;
        bus.GetAttributes(handle, itf.wVID, itf.wPID);
        bus.GetReportLengths(handle, in, out);
        bus.Close(handle);
        // The header keeps a length in one byte, so it can describe reports of up to 255 bytes.
        itf.btInputLength = static_cast<uint8_t>(in);
        itf.btOutputLength = static_cast<uint8_t>(out);
        h.vInterfaces.push_back(itf);
    }
    bus.ListUsbDeviceNames(h.vNames);
    return h;
}

// The drive over one simulated chip, cut to `keep` bytes of answers.
void RecordChip(const std::string& name, uint8_t reportType, uint8_t mode, size_t keep)
{
    // The simulated chip and the drive share this clock, so both see the same time.
    VTQ_COMMON::CFakeClock clock;
    VTQ_SIM::CSimHidBackend sim(clock);
    VTQ_SIM::SIM_DEVICE_CONFIG cfg;
    cfg.wVID = 0x3A70;
    cfg.wPID = 0x4620;
    cfg.vInterfaces[0].nKind = VTQ_SIM::SIM_IF_KIND::kChip;
    cfg.vInterfaces[0].btReportType = reportType;
    cfg.vInterfaces[0].btReportId = 1;
    sim.AddDevice(cfg);
    sim.DispatchNotices();
    // The same header steers the drive and opens the stream, so the recorded answers fit the
    // description in front of them.
    const VTQ_FUZZ::STREAM_HEADER header = Describe(sim, mode);
    CRecordingBackend recorder(sim);
    VTQ_FUZZ::DriveChip(recorder, clock, header);
    Bytes stream = VTQ_FUZZ::EncodeHeader(header);
    // `keep` is an upper limit on the answers alone, without the header: with 4096, a recording of
    // 5000 bytes is cut to 4096 and one of 300 stays whole.
    const size_t nKeep = recorder.m_vReplies.size() < keep ? recorder.m_vReplies.size() : keep;
    stream.insert(stream.end(), recorder.m_vReplies.begin(), recorder.m_vReplies.begin() + static_cast<long>(nKeep));
    Put("chip_answers", name, stream);
}

void MakeChipSeeds()
{
    constexpr size_t kShort = 4096;
    RecordChip("type0", 0, 0, kShort);
    RecordChip("type1", 1, 0, kShort);
    RecordChip("type2", 2, 0, kShort);
    // Differs from type2 in the mode only.
    RecordChip("type2-word", 2, 1, kShort);
}

// ---- Foreign records and chip files ------------------------------------------------------

void MakeRecordSeeds()
{
    // FuzzRecordReport reads an operation, a row, then a column and a value where the operation
    // takes them; no bytes means no change to the template record. A value's first byte gives its
    // type modulo 6 and its length divided by 6: 4 + 6 * 6 = 40 is type 4, text, of 6 bytes, and 5
    // + 6 * 2 = 17 is a blob of 2.
    Put("record_report", "as-made", std::string());
    // A station with a line end in it (update: boards, column station, a 6-byte text).
    Put("record_report", "station-newline", Bytes{0x00, 0x00, 2, 4 + 6 * 6, 'a', '\n', 'b', '\t', 'c', 0x07});
    // A board's serial as text, its start as a number, an unknown result.
    Put("record_report", "types",
        Bytes{0x00, 0x01, 4, 4 + 6 * 3, 'x', 'y',  'z',  0x00, 0x01,      14,  1,   0,   0,  0,
              0,    0,    0, 0,         42,  0x00, 0x01, 16,   4 + 6 * 4, 'w', 'h', 'a', 't'});
    // The boards' table without its types, then a blob and a huge number in it.
    Put("record_report", "loose", Bytes{0x0D, 0x00, 0x00, 0x02, 10,   5 + 6 * 2, 0xFF, 0xFE, 0x00, 0x00,
                                        7,    1,    0x7F, 0xFF, 0xFF, 0xFF,      0xFF, 0xFF, 0xFF, 0xFF});
    // Copies of boards, and a schema version of another build.
    Put("record_report", "copies-version", Bytes{0x04, 0x00, 0x04, 0x01, 0x06, 0x00, 2, 9});
    // Operation 7 without bit 3 deletes from schema_version, and row byte 0 means rowid 1.
    Put("record_report", "no-version", Bytes{0x07, 0x00});
}

void MakeChipFileSeeds()
{
    const fs::path dir = fs::path(VTQ_FUZZ::ScratchDir()) / "chips";
    fs::create_directories(dir);
    VTQ_SIM::CSimBenchDir bench;
    std::string why;
    if (!bench.Open(dir.string(), why))
        std::fprintf(stderr, "make_fuzz_seeds: %s: %s\n", dir.c_str(), why.c_str());
    const Bytes content(200, 0x5A);
    VTQ_SIM::SIM_CHIP_FILE chip;
    chip.strName = "plain";
    chip.wVID = 0x3A70;
    std::string error;
    VTQ_SIM::CreateChipFile(bench, chip, content.data(), content.size(), error);
    // The same struct serves again, so what is not set here, such as wVID, carries over from the
    // first chip.
    chip.strName = "timed";
    chip.dwEepromSize = 2048;
    chip.btReportType = 0;
    chip.dwBusyPolls = 3;
    chip.dwLatencyUs = 125;
    VTQ_SIM::CreateChipFile(bench, chip, content.data(), content.size(), error);
    for (const char* name : {"plain", "timed"}) {
        const Bytes bytes = ReadWhole(dir / (std::string(name) + ".chip"));
        // The results of CreateChipFile are not looked at above; a chip that was not made shows
        // here as an empty read.
        if (bytes.empty())
            std::fprintf(stderr, "make_fuzz_seeds: no chip file %s: %s\n", name, error.c_str());
        Put("chip_file", name, bytes);
        // The first half only, rounded down, as a file whose writing broke off.
        Put("chip_file", std::string(name) + "-cut",
            Bytes(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)));
    }
    fs::remove_all(dir);
}

// ---- Command lines --------------------------------------------------------------------

void MakeCliSeeds()
{
    // Line ends part the arguments, so "20.25 dB" stays one argument with a space in it.
    Put("cli_arguments", "set",
        std::string("set\nin.bin\n-o\nout.bin\n--vid\n0x3A70\n--serial\n00000000001F\n--play-volume\n-6\n"
                    "--record-volume\n20.25 dB\n--headphone-power\n0 dB\n--record-gain\n-2.8\n--play-device\nheadset"));
    Put("cli_arguments", "write",
        std::string("--simulate=bench\n--chip\n3A70:4620\n--write-pause\n5\n--i2c-speed\n20\nwrite\nmine.bin\n"
                    "--backup\nbefore.bin"));
    Put("cli_arguments", "read", std::string("read\n--size\n24C16\n-o\nback.hex\n--force\n--read-timeout\n128"));
    Put("cli_arguments", "sim", std::string("sim\nadd\n--name\nb\n--vid\n1234\n--report-type\n2\n--eeprom\n24c08"));
    // Bare power values, with no command or option around them.
    Put("cli_arguments", "power", std::string("Mute\n-62.4 dB\n63\n12.0"));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
        return 2;
    }
    g_Root = argv[1];
    MakeImageSeeds();
    MakeDeviceIdSeeds();
    MakeHidrawSeeds();
    MakeChipSeeds();
    MakeCliSeeds();
    MakeStdinSeeds();
    MakeRecordSeeds();
    MakeChipFileSeeds();
    // Failures that the makers print to standard error do not change this exit code.
    return 0;
}
