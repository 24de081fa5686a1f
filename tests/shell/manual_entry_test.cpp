// The manual entry dialog, opened through the main window's "添加宝贝" as the user does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/config.h"
#include "intake/item_data.h"
#include "remote/app_settings.h"
#include "shell/help_window.h"
#include "shell/manual_entry_dialog.h"
#include "shell/ui_text.h"
#include "shell/web_addresses.h"
#include "shell_fixture.h"

namespace {

// One item block: title line, then main, colour and description pictures, colour names
// and the page address.
std::string paste(const std::string& title, const std::string& desc = "http://img.example/d1.jpg") {
    // The result has two lines: the title, then one comma-separated line of main pictures joined
    // by ';', a colour picture, the description picture, a colour name and the page address. An
    // empty `desc` leaves an empty field, as in "c1.jpg,,%E7%BA%A2", which the no-description case
    // relies on.
    return title +
           "\nhttp://img.example/m1.jpg;http://img.example/m2.jpg,"
           "http://img.example/c1.jpg," +
           desc + ",%E7%BA%A2,http://shop.example/item?id=1";
}

// Relies on the base fixture's window, settings, list, message-box recorder and desktop recorder,
// which the tests read through `settings_`, `list_`, `boxes_` and `desktop_`.
class ManualEntryTest : public shell_test::WindowTest {
protected:
    // Opens the dialog and runs `inside` while it is shown; closes it when still open.
    void with_dialog(const std::function<void(ManualEntryDialog&)>& inside) {
        QPushButton* open = find<QPushButton>("addItemButton");  // makes the window first
        bool ran = false;
        // A zero-delay timer only fires from an event loop, so `ran` becomes true only if the
        // click opens the dialog and turns a loop of its own while it is shown.
        QTimer::singleShot(0, [&] {
            ManualEntryDialog* dialog = window().entry_dialog();
            ran = dialog->isVisible();
            inside(*dialog);
            // Ends that loop so the click returns; a callback that closed the dialog itself skips
            // this.
            if (dialog->isVisible()) dialog->reject();
        });
        open->click();
        EXPECT_TRUE(ran) << "the dialog was not shown";
        EXPECT_FALSE(window().entry_dialog()->isVisible());
    }
    // These lookups go by object name and yield null when no such child exists; callers
    // dereference them without checking.
    static QPlainTextEdit* edit(ManualEntryDialog& d) {
        return d.findChild<QPlainTextEdit*>(QStringLiteral("itemDataEdit"));
    }
    static QCheckBox* desc_box(ManualEntryDialog& d) {
        return d.findChild<QCheckBox*>(QStringLiteral("checkDescCountBox"));
    }
    static QPushButton* add_button(ManualEntryDialog& d) {
        return d.findChild<QPushButton*>(QStringLiteral("addToListButton"));
    }
    // A value counts as stored only when the read reports 1; any other result means nothing was
    // written under that name.
    bool stored_box(std::uint32_t* value) {
        return settings_.reg_read_dword(kProgramKey, kValueCheckDescCount, value) == 1;
    }
};

TEST_F(ManualEntryTest, ARejectionKeepsTheTextAndDoesNotStoreTheBox) {
    struct Case {
        std::string text;
        bool require_desc;
        const char* message;
    };
    // One existing item lets the duplicate-title case fail on the title alone.
    add_item("已有的宝贝");
    const Case cases[] = {
        {"", true, kMsgItemDataEmpty},
        {"  \n\t \n", false, kMsgItemDataEmpty},
        {"只有一行", false, kMsgItemDataMalformed},
        {paste("没有描述图", ""), true, kMsgItemDataNoDesc},
        {paste("已有的宝贝"), false, kMsgItemDataTitleExists},
    };
    with_dialog([&](ManualEntryDialog& d) {
        for (const Case& c : cases) {
            // The box decides whether a missing description picture is an error, so the fourth
            // case is rejected only because it is checked.
            desc_box(d)->setChecked(c.require_desc);
            edit(d)->setPlainText(ui_text(c.text));
            // Cleared per case so that box(0) is always this case's box.
            boxes_.clear();
            add_button(d)->click();
            ASSERT_EQ(boxes_.calls().size(), 1u) << c.text;
            // A malformed paste also says, in the same box, which line is wrong and how.
            const std::string detail = c.message == kMsgItemDataMalformed
                                           ? parse_item_data(c.text, c.require_desc, list_).detail
                                           : std::string();
            // For the malformed case the expected text is the message, a blank line, then the
            // parser's detail; every other case expects the bare message.
            EXPECT_EQ(box(0).text, detail.empty() ? c.message : c.message + ("\n\n" + detail));
            EXPECT_EQ(box(0).caption, "提示");
            EXPECT_EQ(box(0).icon, MsgIcon::Warning);
            // The warning is owned by the dialog, not the main window.
            EXPECT_EQ(box(0).owner, &d);
            EXPECT_TRUE(d.isVisible()) << c.text;
            EXPECT_EQ(edit(d)->toPlainText(), ui_text(c.text));
        }
    });
    // None of the rejected pastes was appended: the list still holds only the item added above.
    EXPECT_EQ(list_.count(), 1);
    std::uint32_t value = 0;
    // A rejection must not write the box's state.
    EXPECT_FALSE(stored_box(&value));
}

TEST_F(ManualEntryTest, AnAcceptedItemIsAppendedTheBoxStoredAndTheDialogClosed) {
    with_dialog([&](ManualEntryDialog& d) {
        EXPECT_TRUE(desc_box(d)->isChecked()) << "checked when nothing is stored";
        EXPECT_EQ(d.windowTitle(), ui_text("添加宝贝"));
        EXPECT_EQ(d.windowModality(), Qt::WindowModal);
        desc_box(d)->setChecked(false);
        // The same empty-description paste that was rejected above is accepted once the box is
        // cleared.
        edit(d)->setPlainText(ui_text(paste("新宝贝", "")));
        add_button(d)->click();
        EXPECT_FALSE(d.isVisible());
    });
    ASSERT_EQ(list_.count(), 1);
    EXPECT_EQ(list_.at(0)->title, "新宝贝");
    EXPECT_EQ(list_.at(0)->main_images.size(), 2u);
    // The label is read back through `gbk_text` so it compares with a narrow string.
    EXPECT_EQ(gbk_text(find<QLabel>("statusCount")->text()), "1 个宝贝");
    EXPECT_TRUE(find("startButton")->isEnabled());
    // Starts at 9 so reading 0 proves the unchecked state was written.
    std::uint32_t value = 9;
    ASSERT_TRUE(stored_box(&value));
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(boxes_.calls().empty());

    // Kept to show the second opening uses the same object.
    ManualEntryDialog* first = window().entry_dialog();
    with_dialog([&](ManualEntryDialog& d) {
        EXPECT_EQ(&d, first) << "made once, reused";
        // The accepted text does not survive into the next opening.
        EXPECT_EQ(edit(d)->toPlainText(), QString());
        EXPECT_FALSE(desc_box(d)->isChecked()) << "as stored";
        EXPECT_EQ(add_button(d)->text(), ui_text("添加到宝贝列表(&A)"));
        EXPECT_TRUE(add_button(d)->isEnabled());
    });
}

// Tab and Shift+Tab pass the link like any other control.
TEST_F(ManualEntryTest, TabAndShiftTabLeaveTheLink) {
    with_dialog([&](ManualEntryDialog& d) {
        QWidget* link = d.findChild<QWidget*>(QStringLiteral("itemDataLink"));
        ASSERT_NE(link, nullptr);
        QApplication::setActiveWindow(&d);
        link->setFocus();
        // Shift+Tab is sent as Backtab, the key Qt delivers for that combination.
        QTest::keyClick(link, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_NE(d.focusWidget(), link) << "Shift+Tab stayed on the link";
        link->setFocus();
        QTest::keyClick(link, Qt::Key_Tab);
        // Tab from the link lands on the edit, the next control in order.
        EXPECT_EQ(d.focusWidget(), edit(d));
    });
}

TEST_F(ManualEntryTest, EscapeAndTheCloseBoxCloseIt) {
    with_dialog([&](ManualEntryDialog& d) {
        edit(d)->setPlainText(QStringLiteral("text"));
        // Sent to the edit rather than the dialog: the key must reach the dialog from inside the
        // edit.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(edit(d), &escape);
        EXPECT_FALSE(d.isVisible());
    });
    with_dialog([&](ManualEntryDialog& d) {
        // Text left in the edit when Escape closed the dialog is gone when it opens again.
        EXPECT_EQ(edit(d)->toPlainText(), QString());
        d.close();
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(list_.count(), 0);
    // Neither way of closing leaves the main window disabled.
    EXPECT_TRUE(window().isEnabled());
}

TEST_F(ManualEntryTest, ALeftButtonReleaseInTheEditSelectsEverything) {
    with_dialog([&](ManualEntryDialog& d) {
        edit(d)->setPlainText(QStringLiteral("line one\nline two"));
        QWidget* area = edit(d)->viewport();
        QPointF inside(10, 5);
        // Press and release at the same point, so no drag selection is involved.
        QMouseEvent down(QEvent::MouseButtonPress, inside, area->mapToGlobal(inside),
                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent up(QEvent::MouseButtonRelease, inside, area->mapToGlobal(inside),
                       Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(area, &down);
        QCoreApplication::sendEvent(area, &up);
        // Qt reports a line break inside a selection as the Unicode paragraph separator, not '\n'.
        EXPECT_EQ(edit(d)->textCursor().selectedText(), QStringLiteral("line one") +
                                                            QChar(QChar::ParagraphSeparator) +
                                                            QStringLiteral("line two"));
    });
}

TEST_F(ManualEntryTest, TheLinkOpensTheItemDataPageOfTheServiceHost) {
    WebAddresses web = default_web_addresses();
    web.item_data_page = "http://svc.example/getBaobeiImagesURL.asp?v=8.3&";
    // Builds the window with these addresses, so the dialog reads this page.
    window(web);
    with_dialog([&](ManualEntryDialog& d) {
        auto* link = d.findChild<QLabel*>(QStringLiteral("itemDataLink"));
        ASSERT_NE(link, nullptr);
        EXPECT_TRUE(link->text().contains(ui_text("--&gt; 获取宝贝图片相关数据")));
        // The string the link passes is not what is opened; the configured page is.
        emit link->linkActivated(QStringLiteral("page"));
    });
    // The recorded list holds exactly that one address.
    EXPECT_EQ(desktop_.urls, std::vector<std::string>{web.item_data_page});
}

// The windows a modal dialog blocked from input, by name, while this lives.
class BlockedWindows : public QObject {
public:
    // Filters the application object so every window's events pass through here.
    BlockedWindows() { qApp->installEventFilter(this); }
    ~BlockedWindows() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Each blocked window is added on WindowBlocked and all its entries are removed on
        // WindowUnblocked; returning false lets every event continue.
        if (event->type() == QEvent::WindowBlocked) names.append(watched->objectName());
        if (event->type() == QEvent::WindowUnblocked) names.removeAll(watched->objectName());
        return false;
    }
    QStringList names;
};

// Without a service host the link opens the shipped guide at its section on the item
// data, usable while the dialog waits; the example there is data the dialog accepts.
TEST_F(ManualEntryTest, WithoutAServiceHostTheLinkOpensTheGuideOnTheItemData) {
    // Made before the dialog opens so it sees the blocking events the modal dialog causes.
    BlockedWindows blocked;
    with_dialog([&](ManualEntryDialog& d) {
        // An empty link string, and the default addresses have no service host.
        emit d.findChild<QLabel*>(QStringLiteral("itemDataLink"))->linkActivated({});
        auto* help = d.findChild<HelpWindow*>(QStringLiteral("helpWindow"));
        ASSERT_NE(help, nullptr);
        EXPECT_TRUE(help->isVisible());
        // Delivers pending block events before checking that the guide is not among the blocked
        // windows.
        QCoreApplication::processEvents();
        EXPECT_FALSE(blocked.names.contains(help->objectName())) << "the modal dialog blocks it";
        QTextBrowser* page = help->page();
        // Scrolled to the section: its heading in view.
        EXPECT_GT(page->verticalScrollBar()->value(), 0);
        QTextCursor heading = page->document()->find(ui_text("宝贝图片相关数据的格式"));
        ASSERT_FALSE(heading.isNull());
        // The search starts after the first match, which lies elsewhere in the guide, so this
        // match is the section heading.
        heading = page->document()->find(ui_text("宝贝图片相关数据的格式"), heading);  // not in 1.
        ASSERT_FALSE(heading.isNull());
        // The heading's cursor rectangle must lie wholly inside the visible area.
        EXPECT_TRUE(page->viewport()->rect().contains(page->cursorRect(heading)));
        help->close();
    });
    // The guide opens inside the program, with no browser address and no message box.
    EXPECT_TRUE(desktop_.urls.empty());
    EXPECT_TRUE(boxes_.calls().empty());
}

TEST(ItemDataGuide, TheExampleIsDataTheDialogAccepts) {
    QFile guide(QStringLiteral(":/help/help.html"));
    ASSERT_TRUE(guide.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(guide.readAll());
    // The element is found by its id; its other attributes (the wrapping) may change.
    qsizetype from = html.indexOf(QStringLiteral("<pre id=\"item-data-example\""));
    ASSERT_GE(from, 0);
    // Skips to just past the '>' that closes the opening tag, whatever attributes it has.
    from = html.indexOf(u'>', from) + 1;
    // The length is the distance from there to the next "</pre>".
    const QString example = html.mid(from, html.indexOf(QStringLiteral("</pre>"), from) - from);
    // An '&' would mean HTML entities, which are not decoded before parsing.
    ASSERT_FALSE(example.contains(u'&')) << "no markup inside the example";

    ItemList list;
    // Parsed with the description picture required, as when the box is checked.
    ItemDataResult result = parse_item_data(gbk_text(example), 1, list);
    // On failure the parser's message is printed, or nothing when it gives none.
    ASSERT_NE(result.record, nullptr) << (result.message != nullptr ? result.message : "");
    const ItemRecord& item = *result.record;
    EXPECT_EQ(item.title, "纯棉短袖T恤男宽松圆领");
    EXPECT_EQ(item.main_images.size(), 2u);
    EXPECT_EQ(item.colour_images.size(), 2u);
    EXPECT_EQ(item.desc_images.size(), 1u);
    // Colour names are optional per entry; here both are present.
    EXPECT_EQ(item.colour_names, (std::vector<std::optional<std::string>>{"白色", "黑色"}));
    EXPECT_EQ(item.page_url, "https://item.taobao.com/item.htm?id=123456");
}

TEST(WebAddresses, TheConfigurationSetsTheHostAndTheAddresses) {
    Config config;
    config.set("web.help_url", "https://help.example/zelvo");
    AppSettings app = default_app_settings();
    app.service_host = "svc.example:8080";
    WebAddresses web;
    std::string error;
    // With a service host the item data page address is built from it, port included.
    EXPECT_TRUE(load_web_addresses(config, app, &web, &error));
    EXPECT_EQ(web.item_data_page, "http://svc.example:8080/getBaobeiImagesURL.asp?v=8.3&");
    EXPECT_EQ(web.help, "https://help.example/zelvo");
    EXPECT_EQ(web.website, "") << "there is no built-in address";

    // The space makes this address invalid.
    config.set("web.website_url", "http://a b");
    app.service_host.clear();
    // Loading reports failure with an error naming the key, while that entry falls back to its
    // default.
    EXPECT_FALSE(load_web_addresses(config, app, &web, &error));
    EXPECT_EQ(error, "配置项 web.website_url 的值无效：不是有效的网址，此项使用内置设置。");
    EXPECT_EQ(web.website, default_web_addresses().website);
    // Without a host there is no item data page at all.
    EXPECT_EQ(web.item_data_page, "") << "no host, no page";
}

}  // namespace
