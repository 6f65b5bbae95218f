// The record gain list (86 steps from 13.5 dB down to -26.9 dB) and the record
// volume range that the chosen step gives.
#include "app/MainForm.h"
#include "image/GainSteps.h"

namespace VTQ_APP {
namespace {

// Turns the selected list entry into three gain codes in the record and a displayed dB range. The
// list index doubles as the step number throughout, so the entries must stay in table order. The
// range is the step's gain plus these fixed offsets, and the boost shifts both ends alike.
constexpr double kRecordRangeTopDb = 21.0;
constexpr double kRecordRangeBottomDb = -4.5;
constexpr double kMicBoostDb = 21.0;

}  // namespace

void TMainForm::TestFillGainNew()
{
    m_Ui.IFGainComboBox->clear();
    char text[32];
    for (int i = 0; i < VTQ_IMAGE::kRecGainStepCount; ++i) {
        VTQ_IMAGE::FormatGainStep(i, text, sizeof(text));
        m_Ui.IFGainComboBox->addItem(QString::fromLatin1(text));
    }
    // Adding to an empty combo box selects its first entry; this leaves nothing chosen.
    m_Ui.IFGainComboBox->setCurrentIndex(-1);
}

void TMainForm::OnGainClick()
{
    int a = 0;
    int b = 0;
    int c = 0;
    // On failure the record keeps its codes.
    if (VTQ_IMAGE::GetGainCodes(m_Ui.IFGainComboBox->currentIndex(), a, b, c)) {
        VTQ_IMAGE::GEN_CONFIG& rec = m_Image.m_RecInternalOpt;
        rec.btGainA = uint8_t(a);
        rec.btGainB = uint8_t(b);
        rec.btGainC = uint8_t(c);
    }
    ShowRecordVolumeRange();
}

void TMainForm::ShowRecordVolumeRange()
{
    const int index = m_Ui.IFGainComboBox->currentIndex();
    // Checked before the cast below, where -1 would become a huge index.
    if (index < 0 || index >= VTQ_IMAGE::kRecGainStepCount) {
        m_Ui.MaxEdit->setText(QStringLiteral("Mute"));
        m_Ui.MinEdit->setText(QStringLiteral("Mute"));
        return;
    }
    const double d = VTQ_IMAGE::g_RecGainSteps[size_t(index)].fdbValue;
    double top = d + kRecordRangeTopDb;
    double bottom = d + kRecordRangeBottomDb;
    if (m_Ui.EnableMICBoostDefaultCheckBox->isChecked()) {
        top += kMicBoostDb;
        bottom += kMicBoostDb;
    }
    // A 13.5 dB step gives 34.5 and 9.0 dB, or 55.5 and 30.0 dB with the boost.
    m_Ui.MaxEdit->setText(QString::asprintf("%2.1f dB", top));
    m_Ui.MinEdit->setText(QString::asprintf("%2.1f dB", bottom));
}

}  // namespace VTQ_APP
