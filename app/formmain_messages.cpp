// The message boxes of the main window, and where their texts go when nobody can answer them.
#include "app/formmain.h"

#include <cstdio>

#include <QMessageBox>

#include "app/formmain_internal.h"

namespace kv::app {

// An installed messageBox function counts as someone to answer, so it wins over both other tests.
// Only the presence of the variable matters: a value of 0 silences the dialogs too.
bool TFormMain::nobodyToAnswer() {
    return !messageBox && (onScreenlessPlatform() || qEnvironmentVariableIsSet("KALVERA_NO_DIALOGS"));
}

MsgResult TFormMain::showMessage(const QString& text, const QString& caption, MsgIcon icon, MsgButtons buttons) {
    // Lines logged during a run are held back in pendingLog_; they go to the log window first, so
    // the user can read what led to the message.
    flushLog();
    MessageRequest request{messageLines(text), caption.isEmpty() ? kTitle : caption, icon, buttons, this};
    if (messageBox) return messageBox(request);
    if (nobodyToAnswer()) {
        // Nobody can answer: the text goes to standard error, a question is answered No.
        const std::string line = QStringLiteral("[%1] %2").arg(request.caption, request.text).toStdString();
        if (console_)
            console_->line(line);
        else
            os::WriteText(os::Stream::Error, line + "\n");
        return buttons == MsgButtons::Ok ? MsgResult::Ok : MsgResult::No;
    }
    const std::unique_ptr<QMessageBox> box = CreateMessageBox(request);
    const int answer = box->exec();
    if (buttons == MsgButtons::Ok) return MsgResult::Ok;
    // Anything but a pressed Yes, such as closing the box with Escape, counts as No.
    return answer == QMessageBox::Yes ? MsgResult::Yes : MsgResult::No;
}

std::unique_ptr<QMessageBox> CreateMessageBox(const MessageRequest& request) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (request.icon) {
    case MsgIcon::Error: icon = QMessageBox::Critical; break;
    case MsgIcon::Warning: icon = QMessageBox::Warning; break;
    case MsgIcon::Information: icon = QMessageBox::Information; break;
    case MsgIcon::Question: icon = QMessageBox::Question; break;
    case MsgIcon::None: break;
    }
    const QMessageBox::StandardButtons buttons =
        request.buttons == MsgButtons::Ok ? QMessageBox::Ok : (QMessageBox::Yes | QMessageBox::No);
    // The box is a child of the form, yet the caller owns it: deleting it first removes it from
    // its parent, so it isn't deleted twice.
    return std::make_unique<QMessageBox>(icon, request.caption, request.text, buttons, request.form);
}

}  // namespace kv::app
