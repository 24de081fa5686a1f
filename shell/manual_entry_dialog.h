#pragma once
// The manual entry dialog: the user pastes one item's data and adds it to the item list.
// Made once and kept; every opening resets it (empty edit, the add button enabled with
// its text, the check box as stored) and runs it modally over its owner. Escape and the
// close box close it; a left-button release in the edit selects all of its text; the
// link opens the maker's page that makes item data, or without one the guide's section
// on the item data's format. Window thread only.
#include <QDialog>
#include <QString>
#include <functional>
#include <string>

class ItemList;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class SettingsStore;

class ManualEntryDialog : public QDialog {
    Q_OBJECT
public:
    // `item_data_page` is the link's address (empty when there is none); `item_added`
    // runs after each record appended, to bring the main window up to date.
    ManualEntryDialog(ItemList& list, SettingsStore& settings, std::string item_data_page,
                      std::function<void()> item_added, QWidget* owner);

    // Resets the dialog, puts `text` into the edit (a paste) and runs it until it closes.
    void open_modal(const QString& text = {});
    void reset();

    // The button "添加到宝贝列表": parses the edit's text and appends the item, or shows
    // the rejection and keeps the dialog open with the text unchanged.
    void add_item();
    // The link "--> 获取宝贝图片相关数据".
    void open_item_data_page();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ItemList& list_;
    SettingsStore& settings_;
    std::string item_data_page_;
    std::function<void()> item_added_;
    QLabel* prompt_ = nullptr;
    QLabel* link_ = nullptr;
    QPlainTextEdit* edit_ = nullptr;
    QCheckBox* check_ = nullptr;
    QPushButton* add_ = nullptr;
    bool in_release_ = false;
};
