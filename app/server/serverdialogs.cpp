/*
 * Two modal dialogs for work with an analysis server, one for its connection settings and one for
 * a user's password. The settings dialog fills its fields from the caller's struct and writes them
 * back once OK is pressed. The password goes another way: a value kept in the user's profile is
 * tried first, then the replaceable prompt, then the dialog. Reading, saving and forgetting a
 * password share one QSettings object and one way of building the key, so they must go on using
 * both together.
 */
#include "app/server/serverdialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include "app/dialogbuttons.h"
#include "app/formmain_internal.h"
#include "server/settings.h"

namespace kv::app {

// Empty unless someone sets it, and an empty one means the real dialog is shown.
PasswordPrompt passwordPrompt;

namespace {

// The user's own profile (not the program folder): the settings of the system for this user.
QSettings& profile() {
    // Built on the first call and kept until the program ends, so one object serves the whole
    // program.
    static QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kalvera"),
                              QStringLiteral("Kalvera"));
    return settings;
}

// Hex keeps the slashes of a server address from being taken by QSettings as group separators, and
// keeps names that differ only in case apart where the store ignores case. The hyphen is no hex
// digit, so two different pairs cannot give the same key. Server "a" with user "b" gives
// "server-passwords/61-62"; an empty user leaves nothing after the hyphen.
QString passwordKey(const QString& server, const QString& user) {
    return QStringLiteral("server-passwords/") + QString::fromLatin1(server.toUtf8().toHex()) + QLatin1Char('-') +
           QString::fromLatin1(user.toUtf8().toHex());
}

// Enter in any of the server's fields is OK.
QDialogButtonBox* okCancel(QDialog* dialog) {
    QDialogButtonBox* buttons = OkCancelButtons(dialog);
    // The button is picked by its role, not by its text or place; the default button of a dialog
    // is the one Enter presses.
    for (QAbstractButton* button : buttons->buttons())
        if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) static_cast<QPushButton*>(button)->setDefault(true);
    return buttons;
}

}  // namespace

// Works on the fields alone until the dialog is accepted, so after a cancel the caller's settings
// are as they were. The values are not checked here, only trimmed at both ends; an empty field is
// stored as an empty string.
bool EditServerSettings(QWidget* parent, server::ServerSettings& s) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("ServerSettingsDialog"));
    dialog.setWindowTitle(QStringLiteral("Настройки сервера"));
    auto* form = new QFormLayout;
    // Makes one row. The form layout ties the label to the edit, which is what lets the letter
    // after "&" in the label move the focus there. The object name is converted as Latin-1, so
    // keep it ASCII.
    auto field = [&](const char* name, const QString& label, const QString& value, const QString& hint) {
        auto* edit = new QLineEdit(value, &dialog);
        edit->setObjectName(QLatin1String(name));
        edit->setToolTip(hint);
        edit->setMinimumWidth(380);
        form->addRow(label, edit);
        return edit;
    };
    QLineEdit* address = field("ServerAddress", QStringLiteral("&Адрес:"), QString::fromStdString(s.address),
                               QStringLiteral("HTTP-адреса серверов кластера через запятую, по одному на шард; "
                                              "первый принимает запросы (http://сервер:8123)"));
    QLineEdit* database = field("ServerDatabase", QStringLiteral("&База данных:"), qU(s.database),
                                QStringLiteral("База данных на серверах (латинские буквы, цифры и _)"));
    QLineEdit* cluster = field("ServerCluster", QStringLiteral("&Кластер:"), qU(s.cluster),
                               QStringLiteral("Имя кластера, как его задают серверы (remote_servers)"));
    QLineEdit* user = field("ServerUser", QStringLiteral("&Пользователь:"), QString::fromStdString(s.user),
                            QStringLiteral("Пользователь на серверах; пустое поле: пользователь сервера по умолчанию"));
    QLineEdit* company = field("ServerCompany", QStringLiteral("П&редприятие:"), qU(s.company),
                               QStringLiteral("Под этим именем публикуется анализ папки программы"));
    QLineEdit* caFile = field("ServerCaFile", QStringLiteral("&Сертификаты:"), QString::fromStdString(s.caFile),
                              QStringLiteral("Для HTTPS: файл сертификатов, которым доверять кроме системных "
                                             "(собственный центр сертификации предприятия); пустое поле: только системные"));
    auto* note = new QLabel(QStringLiteral("Пароль не хранится в папке программы: его спросят при подключении."),
                            &dialog);
    note->setWordWrap(true);
    // The box is the dialog's own layout; the form layout has no parent until addLayout hands it
    // over here.
    auto* box = new QVBoxLayout(&dialog);
    box->addLayout(form);
    box->addWidget(note);
    box->addWidget(okCancel(&dialog));
    if (dialog.exec() != QDialog::Accepted) return false;
    // Each field must go back by the counterpart of the conversion that filled it: address, user
    // and caFile with fromStdString and toStdString, the other three with qU and qW.
    s.address = address->text().trimmed().toStdString();
    s.database = qW(database->text().trimmed());
    s.cluster = qW(cluster->text().trimmed());
    s.user = user->text().trimmed().toStdString();
    s.company = qW(company->text().trimmed());
    s.caFile = caFile->text().trimmed().toStdString();
    return true;
}

std::optional<QString> ServerPassword(QWidget* parent, const QString& server, const QString& user, bool again) {
    const QString key = passwordKey(server, user);
    // The test is for the key, not for a non-empty value: an empty password that was kept is
    // returned without asking. With `again` the kept one is passed over, or the refused password
    // would be returned once more.
    if (!again && profile().contains(key)) return profile().value(key).toString();
    // An answer from the replacement is returned as it is; nothing is written to or removed from
    // the profile on this path.
    if (passwordPrompt) return passwordPrompt(server, user);
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("ServerPasswordDialog"));
    dialog.setWindowTitle(QStringLiteral("Пароль для сервера"));
    auto* box = new QVBoxLayout(&dialog);
    // Both values go in with one arg call, so a "%2" inside a user name is not taken for a
    // placeholder. An empty user is shown as "default".
    auto* text = new QLabel((again ? QStringLiteral("Сервер не принял пароль. ") : QString()) +
                                QStringLiteral("Пароль пользователя \"%1\" на сервере %2:")
                                    .arg(user.isEmpty() ? QStringLiteral("default") : user, server),
                            &dialog);
    text->setWordWrap(true);
    box->addWidget(text);
    auto* edit = new QLineEdit(&dialog);
    edit->setObjectName(QStringLiteral("ServerPassword"));
    edit->setEchoMode(QLineEdit::Password);
    edit->setMinimumWidth(320);
    box->addWidget(edit);
    auto* keep = new QCheckBox(QStringLiteral("&Запомнить в моем профиле"), &dialog);
    keep->setToolTip(QStringLiteral("Пароль хранится в настройках пользователя на этом компьютере, "
                                    "не в папке программы"));
    box->addWidget(keep);
    box->addWidget(okCancel(&dialog));
    // A cancel leaves the profile alone, so a password kept earlier stays there even when it was
    // refused.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // The box starts unticked, and OK without the tick also removes what was kept before. After a
    // refusal the old password therefore does not come back at the next call.
    if (keep->isChecked())
        profile().setValue(key, edit->text());
    else
        profile().remove(key);
    return edit->text();
}

// Takes the same server and user strings that ServerPassword was given, since the key is made from
// their exact bytes. Removing a key that is not there does nothing.
void ForgetServerPassword(const QString& server, const QString& user) { profile().remove(passwordKey(server, user)); }

}  // namespace kv::app
