#pragma once
// Helpers of the window tests: a program folder of their own, recorded message boxes, settings files
// written and read as Windows-1251 bytes.

#include <optional>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include "app/formmain.h"
#include "store/profile.h"
#include "store/text1251.h"

namespace kv::apptest {

// Installs a message-box function for the life of the object: every box is recorded, none waits.
struct MessageRecorder {
    std::vector<app::MessageRequest> messages;
    std::function<void(const app::MessageRequest&)> onMessage;  // runs inside the box, as a user would
    MsgResult reply = MsgResult::No;

    MessageRecorder() {
        app::TFormMain::messageBox = [this](const app::MessageRequest& request) {
            messages.push_back(request);
            if (onMessage) onMessage(request);
            return request.buttons == MsgButtons::Ok ? MsgResult::Ok : reply;
        };
    }
    ~MessageRecorder() { app::TFormMain::messageBox = nullptr; }
    QStringList texts() const {
        QStringList list;
        for (const auto& m : messages) list.append(m.text);
        return list;
    }
};

// Counts the end requests of unattended runs, with the exit status asked for, instead of ending the test
// program.
struct QuitRecorder {
    int requests = 0;
    int status = -1;
    app::TFormMain::QuitRequest saved = app::TFormMain::quitRequest;
    QuitRecorder() {
        app::TFormMain::quitRequest = [this](int asked) {
            ++requests;
            status = asked;
        };
    }
    ~QuitRecorder() { app::TFormMain::quitRequest = saved; }
};

// Records the addresses the window asks to open.
struct OpenRecorder {
    QList<QUrl> opened;
    app::TFormMain::UrlOpener saved = app::TFormMain::urlOpener;
    OpenRecorder() { app::TFormMain::urlOpener = [this](const QUrl& url) { opened.append(url); }; }
    ~OpenRecorder() { app::TFormMain::urlOpener = saved; }
};

// A program folder; with the shipped skin package unless told otherwise.
class ProgramFolder {
public:
    explicit ProgramFolder(bool withSkins = true) {
        if (withSkins) QFile::copy(QStringLiteral(KV_SOURCE_DIR "/app/Skin.skinres"), file(QStringLiteral("Skin.skinres")));
    }
    QString path() const { return dir_.path() + QLatin1Char('/'); }
    QString file(const QString& name) const { return path() + name; }
    // Writes a file from UTF-8 text converted to Windows-1251, lines ended by CR LF.
    void writeText1251(const QString& name, const QString& utf8) const {
        QString text = utf8;
        text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        QFile f(file(name));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        const std::string bytes = W(text.toStdString());
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    void writeBytes(const QString& name, const QByteArray& bytes) const {
        QFile f(file(name));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }
    QByteArray readBytes(const QString& name) const {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool exists(const QString& name) const { return QFile::exists(file(name)); }

    // Settings values, read through the settings file class (UTF-8 in and out); nullopt when missing.
    std::optional<QString> setting(const QString& section, const QString& key) const {
        ProfileFile ini(QFile::encodeName(file(QStringLiteral("Kalvera.ini"))).toStdString());
        const std::string missing = "\x01missing";
        const std::string value = ini.ReadString(W(section.toStdString()), W(key.toStdString()), missing);
        if (value == missing) return std::nullopt;
        return QString::fromStdString(U(value));
    }
    QStringList users() const {
        ProfileFile ini(QFile::encodeName(file(QStringLiteral("Kalvera.ini"))).toStdString());
        std::vector<std::string> list{"\x01unchanged"};
        ini.ReadList(W("Сотрудники"), list);
        QStringList result;
        for (const auto& entry : list) result.append(QString::fromStdString(U(entry)));
        return result;
    }

private:
    QTemporaryDir dir_;
};

#ifdef KV_KALVERA_EXE
// The program itself started on a folder without a screen (Qt's offscreen platform), with the arguments
// given; it is ended when it has not finished within the time.
struct ProgramRun {
    bool finished = false;
    int exitCode = -1;
    QString output;  // standard output and error
};
inline ProgramRun RunKalvera(const ProgramFolder& folder, const QStringList& arguments, int milliseconds) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("KALVERA_FOLDER"), folder.path());
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(KV_KALVERA_EXE), arguments);
    ProgramRun run;
    if (!program.waitForStarted(10000)) return run;
    run.finished = program.waitForFinished(milliseconds) && program.exitStatus() == QProcess::NormalExit;
    run.output = QString::fromUtf8(program.readAll());
    if (run.finished) {
        run.exitCode = program.exitCode();
    } else {
        program.kill();
        program.waitForFinished(5000);
    }
    return run;
}
#endif

}  // namespace kv::apptest
