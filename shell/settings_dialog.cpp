/*
 * Edits the run settings in a dialog of six number rows and two check rows built into one grid.
 * The rows are filled from a copy of the current settings and written to the configuration file
 * only through 确定. Each number row keeps its setting's range, a pointer to the AppSettings member
 * it edits, its spin box and its label, so showing, reading and checking values are loops over one
 * list. Saving checks the ranges in row order and writes the file. Only then does it update the
 * kept copy, call the saved callback and close; a failed write leaves the dialog open with the
 * error shown.
 */
#include "shell/settings_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "base/text_format.h"
#include "shell/message_box.h"
#include "shell/ui_text.h"
#include "shell/window_helpers.h"

namespace {

// What a number field takes as typed: far beyond every setting's range, so that a value
// out of range is seen, and refused with its range, rather than cut silently.
constexpr int kTypedLow = -999999999;
constexpr int kTypedHigh = 999999999;

// The placeholder role gives each range or default hint the palette's placeholder colour, set
// apart from the fields.
QLabel* hint_label(const std::string& text, QWidget* parent) {
    auto* label = new QLabel(ui_text(text), parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

}  // namespace

SettingsDialog::SettingsDialog(const AppSettings& current, std::string config_path,
                               std::function<void(const AppSettings&)> saved, QWidget* owner)
    : QDialog(owner),
      current_(current),
      config_path_(std::move(config_path)),
      saved_(std::move(saved)) {
    setObjectName(QStringLiteral("settingsDialog"));
    setWindowTitle(ui_text("设置"));
    // The rows have a widget and grid of their own, so the note and buttons below stay outside the
    // grid's columns.
    rows_ = new QWidget(this);
    grid_ = new QGridLayout(rows_);
    add_number_row("同时下载的图片数", kSettingParallel, &AppSettings::download_parallel);
    add_number_row("每个服务器同时下载的图片数（HTTP/2）", kSettingStreams,
                   &AppSettings::download_streams);
    add_number_row("失败后重试的次数", kSettingRetries, &AppSettings::download_retries);
    add_number_row("连接收发超时（毫秒）", kSettingIoTimeout, &AppSettings::io_timeout_ms);
    add_number_row("每张图片最长下载时间（秒）", kSettingTransferTimeout,
                   &AppSettings::transfer_timeout_s);
    add_number_row("最低下载速度（字节/秒，0 为不检查）", kSettingMinSpeed,
                   &AppSettings::min_speed_bytes);
    check_content_ =
        add_check_row("检查下载的是否为图片（收到网页时算作下载失败）", kSettingCheckContent,
                      default_app_settings().download_check_content);
    http2_ = add_check_row("https 服务器支持时使用 HTTP/2（一个连接同时下载多张图片）",
                           kSettingHttpVersion, default_app_settings().http2);

    auto* note = new QLabel(ui_text("设置保存在配置文件中，从下一次开始下载时生效。"), this);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* save = buttons->addButton(ui_text("确定"), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("saveButton"));
    QPushButton* cancel = buttons->addButton(ui_text("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton* defaults_button =
        buttons->addButton(ui_text("恢复默认"), QDialogButtonBox::ResetRole);
    defaults_button->setObjectName(QStringLiteral("defaultsButton"));
    // The lambda must write this->save: inside the constructor the local button named `save` hides
    // the member function.
    connect(save, &QPushButton::clicked, this, [this] { this->save(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(defaults_button, &QPushButton::clicked, this, [this] { restore_defaults(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rows_);
    layout->addWidget(note);
    layout->addWidget(buttons);
    apply_ui_font_to_children(this);
    // The fields are filled only after every row exists.
    show_settings(current_);
}

void SettingsDialog::add_number_row(const char* label, const NumberSetting& setting,
                                    int AppSettings::*value) {
    // The row number is the count of number rows so far, so all number rows must come before any
    // check row. One added later would share a grid row with a check row, which takes rowCount().
    const int row = static_cast<int>(numbers_.size());
    auto* box = new QSpinBox(rows_);
    box->setObjectName(QLatin1String(setting.key));
    box->setRange(kTypedLow, kTypedHigh);
    box->setAlignment(Qt::AlignRight);
    auto* name = new QLabel(ui_text(std::string(label) + "："), rows_);
    name->setBuddy(box);
    grid_->addWidget(name, row, 0);
    grid_->addWidget(box, row, 1);
    // The hint shows the setting's low and high bounds and the default read through the same
    // member pointer that the field edits.
    grid_->addWidget(hint_label(format_text("%d 到 %d，默认 %d", setting.low, setting.high,
                                            default_app_settings().*value),
                                rows_),
                     row, 2);
    // The raw label is kept so that save() can name the field in its refusal.
    numbers_.push_back({&setting, value, box, label});
}

QCheckBox* SettingsDialog::add_check_row(const char* label, const char* key, bool by_default) {
    auto* box = new QCheckBox(ui_text(label), rows_);
    box->setObjectName(QLatin1String(key));
    const int row = grid_->rowCount();
    // The check box spans the label and field columns, so its hint lines up with the number rows'
    // hints in column 2.
    grid_->addWidget(box, row, 0, 1, 2);
    grid_->addWidget(hint_label(by_default ? "默认 开" : "默认 关", rows_), row, 2);
    return box;
}

void SettingsDialog::show_settings(const AppSettings& settings) {
    for (const NumberField& field : numbers_) field.box->setValue(settings.*field.value);
    check_content_->setChecked(settings.download_check_content);
    http2_->setChecked(settings.http2);
}

AppSettings SettingsDialog::edited() const {
    AppSettings settings = current_;
    // Starting from current_ keeps any member the dialog does not show at its present value.
    for (const NumberField& field : numbers_) settings.*field.value = field.box->value();
    settings.download_check_content = check_content_->isChecked();
    settings.http2 = http2_->isChecked();
    return settings;
}

// Only the fields change here; nothing is written until 确定 passes its checks.
void SettingsDialog::restore_defaults() {
    show_settings(default_app_settings());
}

// A value out of its range is refused by name and range, and the dialog stays on it.
void SettingsDialog::save() {
    for (const NumberField& field : numbers_) {
        // interpretText commits a value still being typed, so the check sees what is on screen
        // rather than the last committed number.
        field.box->interpretText();
        const int value = field.box->value();
        // The first field out of range stops the save. Its label and range go into the message,
        // and focus and selection move to it so it can be retyped.
        if (value >= field.setting->low && value <= field.setting->high) continue;
        message_box(this,
                    format_text("“%s”应为 %d 到 %d 之间的整数", field.label, field.setting->low,
                                field.setting->high),
                    kCaptionNotice, MsgIcon::Warning, MsgButtons::Ok);
        field.box->setFocus();
        field.box->selectAll();
        return;
    }
    const AppSettings settings = edited();
    std::string error;
    if (!save_run_settings(config_path_, settings, &error)) {
        message_box(this, error, kCaptionNotice, MsgIcon::Error, MsgButtons::Ok);
        return;
    }
    // current_ changes only after the file is written, so a failed write leaves both it and the
    // dialog as they were.
    current_ = settings;
    if (saved_) saved_(settings);
    accept();
}
