// The main window on a screen of 1024 x 600 (this executable's screen, test_main.cpp): it
// opens inside the screen, title bar and status bar in reach, lower than its first size,
// with every control in place; also when its place was kept on a larger screen.
#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBrowser>

#include "layout_rules.h"
#include "shell/control_ids.h"
#include "shell/settings_store.h"
#include "shell_fixture.h"

namespace {

using shell_test::layout_faults;
using shell_test::rows_as_built;
using shell_test::settle;

class SmallScreenTest : public shell_test::WindowTest {
protected:
    void expect_inside_the_screen() {
        MainWindow& w = window();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        ASSERT_EQ(screen.size(), QSize(1024, 600));
        EXPECT_TRUE(screen.contains(w.frameGeometry()))
            << w.frameGeometry().y() << " " << w.frameGeometry().height();
        EXPECT_LT(w.height(), w.first_size().height());
        EXPECT_EQ(layout_faults(rows_as_built(&w), find("client")->rect()),
                  std::vector<std::string>{});
        QWidget* log = find("logView");
        EXPECT_LE(log->mapTo(&w, QPoint(0, log->height())).y(), w.statusBar()->geometry().top());
        EXPECT_EQ(w.statusBar()->geometry().bottom(), w.rect().bottom());
    }
};

TEST_F(SmallScreenTest, TheWindowOpensInsideTheScreen) {
    expect_inside_the_screen();
    // What a panel of 32 pixels and a title bar of 40 leave of the screen is enough.
    EXPECT_LE(window().minimumHeight(), 600 - 32 - 40);
}

TEST_F(SmallScreenTest, APlaceKeptOnALargerScreenIsBroughtInside) {
    {
        MainWindow& w = window();
        w.resize(w.first_size() + QSize(200, 100));
        w.move(300, 200);
        settle();
        window_->close();  // keeps the place
        window_.reset();
    }
    expect_inside_the_screen();
}

// On the small screen too the guide's example lines wrap instead of needing a scroll, and
// the status bar's texts keep clear of the window's edges.
TEST_F(SmallScreenTest, TheGuideWrapsAndTheStatusTextsKeepOffTheEdges) {
    MainWindow& w = window(WebAddresses{});
    w.run_command(ctl::kCmdHelp);
    auto* help = w.findChild<QDialog*>(QStringLiteral("helpWindow"));
    ASSERT_NE(help, nullptr);
    auto* page = help->findChild<QTextBrowser*>(QStringLiteral("helpPage"));
    ASSERT_NE(page, nullptr);
    settle();
    EXPECT_EQ(page->horizontalScrollBar()->maximum(), 0);
    help->close();

    auto* count = find<QLabel>("statusCount");
    auto* pictures = find<QLabel>("statusPictures");
    pictures->setText(QStringLiteral("100/100"));
    settle();
    EXPECT_GE(count->mapTo(&w, count->contentsRect().topLeft()).x(), 4);
    EXPECT_LE(pictures->mapTo(&w, pictures->contentsRect().topRight()).x(), w.width() - 5);
}

}  // namespace
