#pragma once
// The dialog "设置": the settings of download runs (parallel transfers, retries, the
// content check and the HTTP client's time limits), each shown with its range and
// default; a value typed out of its range is refused by "确定", naming the setting and its
// range, and the dialog stays on that field. "确定" saves them into the configuration
// file, keeping the file's other lines, and hands them on; they apply from the next run.
// Window thread only.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "remote/app_settings.h"

class QCheckBox;
class QGridLayout;
class QSpinBox;

class SettingsDialog : public QDialog {
public:
    // `current` fills the fields; `config_path` is the file saved into (UTF-8); `saved`
    // gets the settings once they are in the file.
    SettingsDialog(const AppSettings& current, std::string config_path,
                   std::function<void(const AppSettings&)> saved, QWidget* owner);

    // The settings as the fields hold them (the others as given).
    AppSettings edited() const;
    // "确定": saves and closes, or shows why it cannot save and stays open.
    void save();
    // "恢复默认": every field back to its default (nothing saved yet).
    void restore_defaults();

private:
    struct NumberField {
        const NumberSetting* setting;
        int AppSettings::*value;
        QSpinBox* box;
        const char* label;  // the setting's name as its row shows it (GBK)
    };
    void add_number_row(const char* label, const NumberSetting& setting, int AppSettings::*value);
    // A check box and its default on a row of its own; the box is named after its key.
    QCheckBox* add_check_row(const char* label, const char* key, bool by_default);
    void show_settings(const AppSettings& settings);

    AppSettings current_;
    std::string config_path_;
    std::function<void(const AppSettings&)> saved_;
    std::vector<NumberField> numbers_;
    QWidget* rows_ = nullptr;
    QGridLayout* grid_ = nullptr;
    QCheckBox* check_content_ = nullptr;
    QCheckBox* http2_ = nullptr;
};
