// The POSIX side of start_opening (opener.h): the desktop's opener programs, run and
// watched through QProcess.
#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QTemporaryFile>
#include <QTimer>
#include <memory>
#include <vector>

#include "base/text_format.h"
#include "shell/opener.h"
#include "shell/ui_text.h"

namespace {

// One address being opened; it deletes itself once it knows the outcome.
class Opening : public QObject {
public:
    Opening(const QUrl& url, const QString& target, const QStringList& programs,
            std::function<void(const std::string&)> failed, int watch_ms)
        : url_(url), target_(target), programs_(programs), failed_(std::move(failed)) {
        watch_.setSingleShot(true);
        watch_.setInterval(watch_ms);
        connect(&watch_, &QTimer::timeout, this, [this] { done(); });
    }

    void try_next() {
        if (next_ == programs_.size()) return give_up();
        const QString program = programs_.at(next_++);
        auto error_file = std::make_shared<QTemporaryFile>();
        if (!error_file->open()) error_file.reset();
        // Owned by the application: it must outlive this watch, since deleting a running
        // QProcess kills the program (a browser started in the foreground).
        auto* process = new QProcess(QCoreApplication::instance());
        process->setProgram(program);
        process->setArguments({target_});
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(error_file ? error_file->fileName() : QProcess::nullDevice());
        QPointer<Opening> self(this);
        connect(process, &QProcess::errorOccurred, process,
                [self, process, program](QProcess::ProcessError error) {
                    if (error != QProcess::FailedToStart) return;
                    process->deleteLater();
                    if (!self || self->current_ != process) return;
                    self->current_ = nullptr;
                    self->watch_.stop();
                    self->reasons_.push_back(
                        format_text("找不到程序 %s，或无法启动它", gbk_text(program).c_str()));
                    // Not from inside start(), which may report this before it returns.
                    QTimer::singleShot(0, self, [self] { self->try_next(); });
                });
        connect(process, &QProcess::finished, process,
                [self, process, program, error_file](int code, QProcess::ExitStatus status) {
                    process->deleteLater();
                    if (!self || self->current_ != process) return;
                    self->current_ = nullptr;
                    self->watch_.stop();
                    if (status == QProcess::NormalExit && code == 0) return self->done();
                    std::string output;
                    if (error_file) output = error_file->readAll().toStdString();
                    self->reasons_.push_back(
                        status == QProcess::NormalExit
                            ? opener_exit_reason(program, code, output)
                            : format_text("程序 %s 异常退出", gbk_text(program).c_str()));
                    self->try_next();
                });
        current_ = process;
        process->start();
        watch_.start();
    }

private:
    void give_up() {
        // Qt's own opener only where none of ours could run: it would use the same ones.
        bool tried_ours = false;
        for (const std::string& reason : reasons_) tried_ours |= !reason.starts_with("找不到程序");
        if (!tried_ours && QDesktopServices::openUrl(url_)) return done();
        std::string reasons;
        for (const std::string& reason : reasons_) {
            reasons += (reasons.empty() ? "" : "\n") + reason;
        }
        // The report shows a box with an event loop of its own, in which this object may
        // be deleted: it is let go first and not touched after.
        std::function<void(const std::string&)> failed = std::move(failed_);
        done();
        if (failed) failed(reasons);
    }

    void done() {
        current_ = nullptr;
        watch_.stop();
        deleteLater();
    }

    QUrl url_;
    QString target_;
    QStringList programs_;
    std::function<void(const std::string&)> failed_;
    qsizetype next_ = 0;
    QProcess* current_ = nullptr;
    std::vector<std::string> reasons_;
    QTimer watch_;
};

}  // namespace

void start_opening(const QUrl& url, const QString& target, const QStringList& programs,
                   std::function<void(const std::string& reasons)> failed, int watch_ms) {
    auto* opening = new Opening(url, target, programs, std::move(failed), watch_ms);
    opening->try_next();
}
