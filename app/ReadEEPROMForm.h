// TReadEEPROMForm: the modal prompt that asks which EEPROM type is fitted before a
// read. It has no cancel; it closes only through its button.
#pragma once

#include <QDialog>
#include <cstdint>

#include "ui_ReadEEPROMForm.h"

namespace VTQ_APP {

class TReadEEPROMForm : public QDialog {
    Q_OBJECT
public:
    explicit TReadEEPROMForm(QWidget* owner = nullptr);
    ~TReadEEPROMForm() override;

    void SetLanguage(int language) { m_nLanguage = language; }
    void SetSize(uint32_t bytes) { m_dwSize = bytes; }
    int GetIndex() const { return m_nIndex; }
    uint32_t GetSize() const { return m_dwSize; }

    // The form's events.
    void FormShow();
    void OnReadEEPROMChange(int index);
    void Button1Click();

    // The size of an EEPROM type index (the smallest type for an index of no type).
    static uint32_t SizeOfIndex(int index);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    Ui::ReadEEPROMForm m_Ui;
    uint32_t m_dwSize = 0;
    int m_nIndex = 0;
    int m_nLanguage = 0;
};

}  // namespace VTQ_APP
