// korvella-passwd: reads a new log-in password from standard input and
// stores its salted digest as "loginPassword" in config/korvella.conf of the
// current directory (the directory the program is started in). Other
// settings in the file are kept.

#include "cconfigfile.h"
#include "logindigest.h"
#include "settings.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstring>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

void usage(FILE *to)
{
    std::fputs("usage: korvella-passwd\n"
               "Reads a new log-in password from standard input (one line) and stores\n"
               "its salted digest in config/korvella.conf of the current directory.\n"
               "On a terminal the password is asked for twice without echo.\n",
               to);
}

// One line from standard input without its line end; false at end of input.
bool readLine(std::string &line)
{
    line.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(stdin)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.push_back(char(c));
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return any;
}

// Asks on the terminal with echo switched off.
bool askHidden(const char *prompt, std::string &line)
{
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios saved {};
    const bool restore = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (restore) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool ok = readLine(line);
    if (restore)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputc('\n', stderr);
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (!args.isEmpty()) {
        const bool help
            = args.first() == QLatin1String("-h") || args.first() == QLatin1String("--help");
        usage(help ? stdout : stderr);
        return help ? 0 : 2;
    }

    std::string password;
    if (isatty(STDIN_FILENO)) {
        std::string again;
        if (!askHidden("New password: ", password) || !askHidden("Repeat: ", again))
            return 1;
        if (password != again) {
            std::fputs("korvella-passwd: the passwords differ; nothing stored\n", stderr);
            return 1;
        }
    } else if (!readLine(password)) {
        std::fputs("korvella-passwd: no password on standard input\n", stderr);
        return 1;
    }
    if (password.empty()) {
        std::fputs("korvella-passwd: empty password refused\n", stderr);
        return 1;
    }
    const QString text = QString::fromStdString(password);
    std::fill(password.begin(), password.end(), '\0');

    QString path;
    {
        CConfigFile config(Settings::fileName, Settings::rootKey);
        path = config.filePath();
        logindigest::setPassword(config, text);
    }
    // The store reports no write errors: read the file back to be sure.
    CConfigFile check(Settings::fileName, Settings::rootKey);
    QString stored;
    if (!Settings(check).loginPassword(stored) || !logindigest::isDigest(stored)
        || !logindigest::matches(stored, text)) {
        std::fprintf(stderr, "korvella-passwd: could not write %s\n", qPrintable(path));
        return 1;
    }
    std::fprintf(stderr, "korvella-passwd: password stored in %s\n", qPrintable(path));
    return 0;
}
