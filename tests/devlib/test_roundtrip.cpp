// A whole 24C16 written and read back through the facade on the simulated chip.
#include <random>

#include "FacadeRig.h"

namespace DEVLIB_TEST {
namespace {

constexpr uint16_t kImageSize = 2048;

class RoundTrip : public CFacadeRig, public ::testing::WithParamInterface<uint8_t> {
protected:
    void SetUp() override
    {
        m_Dev = m_Backend.AddDevice(ChipDevice(GetParam(), kChipVid, kChipPid, VTQ_SIM::kEeprom24C16Size));
        Make();
        ASSERT_EQ(m_pFacade->SetCheckDeviceId(0), 0);
        ASSERT_EQ(m_pFacade->GetReportType(), GetParam());
        std::mt19937 rng(GetParam() + 1u);
        m_vImage.resize(kImageSize);
        for (auto& b : m_vImage)
            b = static_cast<uint8_t>(rng());
    }
    // Writes the image with this pause and reads it back.
    std::vector<uint8_t> WriteAndReadBack(uint8_t dataMode, uint32_t pause)
    {
        const uint8_t reportId = GetParam() == 0 ? 0 : kReportId;
        int calls = 0;
        auto progress = [&](uint16_t, uint16_t) { return ++calls; };
        EXPECT_EQ(m_pFacade->WriteI2C(kChipVid, kChipPid, dataMode, 0, m_vImage.data(), kImageSize, 0xFFFFFFFF,
                                      progress, pause, reportId),
                  0);
        EXPECT_EQ(calls, kImageSize / dataMode);
        std::vector<uint8_t> back(kImageSize);
        EXPECT_EQ(m_pFacade->ReadI2C(kChipVid, kChipPid, dataMode, 0, back.data(), kImageSize, 0xFFFFFFFF, nullptr,
                                     pause, reportId),
                  0);
        return back;
    }

    VTQ_SIM::SimDeviceId m_Dev = 0;
    std::vector<uint8_t> m_vImage;
};

TEST_P(RoundTrip, PauseLongerThanTheWriteCycleKeepsEveryByte)
{
    EXPECT_EQ(WriteAndReadBack(1, 5), m_vImage);
    EXPECT_EQ(m_Backend.Chip(m_Dev)->Eeprom().WritesLost(), 0u);
    EXPECT_EQ(WriteAndReadBack(2, 5), m_vImage) << "word mode";
    EXPECT_EQ(HidLock().nDepth, 0);
}

TEST_P(RoundTrip, PauseShorterThanTheWriteCycleLosesData)
{
    // The sequence cannot see an EEPROM busy with its write cycle; it relies on the pause.
    const auto back = WriteAndReadBack(1, 1);
    EXPECT_NE(back, m_vImage);
    EXPECT_GT(m_Backend.Chip(m_Dev)->Eeprom().WritesLost(), 0u);
}

INSTANTIATE_TEST_SUITE_P(ReportTypes, RoundTrip, ::testing::Values(uint8_t(0), uint8_t(1), uint8_t(2)));

}  // namespace
}  // namespace DEVLIB_TEST
