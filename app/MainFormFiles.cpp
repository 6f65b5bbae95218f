// Loading and saving image files (.bin and .hex) and the two size boxes.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <ctime>

#include "app/IDialogs.h"
#include "app/MainForm.h"
#include "common/MsgTable.h"
#include "common/Trace.h"
#include "image/ImageFiles.h"

namespace VTQ_APP {
namespace {

const QString kLoadFilter = QStringLiteral("BIN file(*.bin)|*.bin|HEX file(*.hex)|*.hex");
const QString kSaveFilter = QStringLiteral("BIN files(*.bin)|*.bin|HEX files(*.hex)|*.hex");
constexpr int kBinFilterIndex = 1;
constexpr int kHexFilterIndex = 2;

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

void TMainForm::ClearPercentBoxes()
{
    for (QLineEdit* box : {m_Ui.ReadEEPROMPercentEdit, m_Ui.WriteEEPROMPercentEdit}) {
        box->clear();
        box->setPalette(QPalette());
    }
    m_Ui.ReadWriteProgressBar->setValue(0);
    m_Ui.WriteProgressBar->setValue(0);
}

void TMainForm::EnableButtonsAfterFailedLoad()
{
    m_Ui.LoadFileBitBtn->setEnabled(true);
    EnableDeviceButton(m_Ui.ReadEEPROMBitBtn);
    EnableDeviceButton(m_Ui.WriteEEPROMBitBtn);
    m_Ui.WriteFileBitBtn->setEnabled(true);
}

void TMainForm::LoadFileBitBtnClick()
{
    m_Image.m_nImageSource = 1;
    DumpReadFileSize();
    m_Image.m_bFilling = true;
    ClearPercentBoxes();

    // Whatever is loaded, the current AGC/IR bank goes: the new image brings its own.
    m_Ui.AGCIRBankCheckBox->setChecked(false);
    m_Ui.IREnableCheckBox->setChecked(false);
    m_Ui.NECIRGPONUMEdit->setText(QStringLiteral("0"));

    FILE_DIALOG_REQUEST request;
    request.strFilter = kLoadFilter;
    request.strInitialDir = QDir::currentPath();
    FILE_DIALOG_RESULT chosen;
    if (!m_Dialogs.OpenFile(this, request, chosen)) {
        EnableButtonsAfterFailedLoad();
        m_Image.m_bFilling = false;
        return;
    }

    m_szFileName = chosen.strPath;
    const std::string path = LocalPath(chosen.strPath);
    // The file type goes by the extension, not by ".BIN" anywhere in the path.
    int nResult = VTQ_IMAGE::READ_FILE_CANNOT_OPEN;
    switch (VTQ_IMAGE::GetImageFileType(path)) {
    case VTQ_IMAGE::IMAGE_FILE_BIN:
        nResult = VTQ_IMAGE::ReadBinFile(path, m_Image);
        break;
    case VTQ_IMAGE::IMAGE_FILE_HEX:
        nResult = VTQ_IMAGE::ReadHexFile(path, m_Image);
        break;
    case VTQ_IMAGE::IMAGE_FILE_UNKNOWN:
        MsgBoxOK(m_nLanguage, VTQ_COMMON::MSG_LOAD_FILE_FAIL);
        m_Image.m_bFilling = false;
        return;
    }
    ShowFileSize(m_Image.m_dwImageSize);
    if (nResult != VTQ_IMAGE::READ_FILE_OK) {
        // Also a file longer than the largest EEPROM: nothing of it is taken.
        EnableButtonsAfterFailedLoad();
        MsgBoxOK(m_nLanguage, VTQ_COMMON::MSG_LOAD_FILE_FAIL);
        m_Image.m_bFilling = false;
        return;
    }

    m_Ui.LoadFileEdit->setText(chosen.strPath);
    m_Image.ApplyLoadedImage(*this);
    m_szProductText = m_Ui.ProductStringEdit->text();
    m_szManufacturerText = m_Ui.ManufactureStringEdit->text();
    m_Image.m_bFilling = false;

    EnableDeviceButton(m_Ui.WriteEEPROMBitBtn);
    m_Ui.WriteFileBitBtn->setEnabled(true);
    m_Ui.ChangeStringBitBtn->setEnabled(false);
    EnableConfigControls(true);
    DumpReadFileSize();
}

void TMainForm::OnWriteFileBitBtnClick()
{
    m_Ui.WriteFileEdit->clear();
    m_Ui.Timer1->stop();
    m_Image.m_RomData.SetGenConfig(m_Image.m_RecInternalOpt);
    m_Image.m_RomData.BuildGenConfig();

    FILE_DIALOG_REQUEST request;
    request.strFilter = kSaveFilter;
    request.strInitialDir = QDir::currentPath();
    request.strFileName = QString::fromStdString(
        VTQ_IMAGE::MakeDefaultFileName(m_Image.m_RecInternalOpt, m_Image.m_dwImageSize, std::time(nullptr)));
    FILE_DIALOG_RESULT chosen;
    if (!m_Dialogs.SaveFile(this, request, chosen)) {
        m_Ui.Timer1->start();
        return;
    }

    auto askOverwrite = [this](const std::string&) {
        return MsgBoxOKCancel(m_nLanguage, VTQ_COMMON::MSG_OVERWRITE_FILE) == MSGBOX_OK;
    };
    QString path = chosen.strPath;
    int nResult = VTQ_IMAGE::WRITE_FILE_DECLINED;
    std::string reason;
    if (chosen.nFilterIndex == kBinFilterIndex) {
        // The extension is added unless the name already ends in it, so that the
        // saved file loads again by its extension.
        if (VTQ_IMAGE::GetImageFileType(LocalPath(path)) != VTQ_IMAGE::IMAGE_FILE_BIN)
            path += QStringLiteral(".bin");
        m_szFileName = path;
        nResult = VTQ_IMAGE::WriteBinFile(LocalPath(path), m_Image, askOverwrite, &reason);
    } else if (chosen.nFilterIndex == kHexFilterIndex) {
        if (VTQ_IMAGE::GetImageFileType(LocalPath(path)) != VTQ_IMAGE::IMAGE_FILE_HEX)
            path += QStringLiteral(".hex");
        m_szFileName = path;
        nResult = VTQ_IMAGE::WriteHexFile(LocalPath(path), m_Image, askOverwrite, &reason);
    }

    switch (nResult) {
    case VTQ_IMAGE::WRITE_FILE_OK:
        m_Ui.WriteFileEdit->setText(path);
        break;
    case VTQ_IMAGE::WRITE_FILE_DECLINED:
        break;
    default:
        // Not created, not fully written, or banks that do not fit: never shown as saved.
        // Message 42 with the reason under it; any old file is as it was.
        VTQ_COMMON::Trace("Write File fail. (%d)", nResult);
        if (reason.empty())
            MsgBoxOK(m_nLanguage, VTQ_COMMON::MSG_WRITE_FAIL);
        else
            m_Dialogs.MessageBox(this, m_szMsgCaption,
                                 MessageText(VTQ_COMMON::MSG_WRITE_FAIL) + QStringLiteral("\n") +
                                     QString::fromStdString(reason),
                                 MSGBOX_BUTTONS_OK);
        break;
    }
    m_Ui.Timer1->start();
}

void TMainForm::ShowFileSize(uint32_t size)
{
    m_Image.m_dwReadRomSize = VTQ_IMAGE::IsEepromSize(size) ? size : VTQ_IMAGE::kSmallestEepromSize;
    ShowSizeBoxes(size);
}

void TMainForm::ShowRomSize(uint32_t size)
{
    if (VTQ_IMAGE::IsEepromSize(size))
        m_Image.m_dwReadRomSize = size;
    ShowSizeBoxes(size);
}

void TMainForm::ShowSizeBoxes(uint32_t size)
{
    // Both boxes name what the next transfer moves, so a box left from an earlier read
    // or load never shows another size; a length of no type is shown as its byte count.
    const char* name = VTQ_IMAGE::GetRomSizeName(size);
    const QString text = name != nullptr ? QString::fromLatin1(name) : QStringLiteral("%1 B").arg(size);
    m_Ui.ReadFileSizeEdit->setText(text);
    m_Ui.ReadRomSizeEdit->setText(text);
}

void TMainForm::DumpReadFileSize() const
{
    VTQ_COMMON::Trace("[DumpReadFileSize] m_dwReadRomSize = %d", int(m_Image.m_dwReadRomSize));
}

void TMainForm::GetSelectedRomSize(uint32_t& size) const
{
    const VTQ_IMAGE::EEPROM_TYPE* type = VTQ_IMAGE::EepromTypeAt(m_Ui.ReadEEPROMRomSizeComboBox->currentIndex());
    size = (type != nullptr ? type : &VTQ_IMAGE::kEepromTypes[0])->dwSize;
}

}  // namespace VTQ_APP
