// quindral-chart: the desktop program. With QUINDRAL_TEST_SCRIPT or QUINDRAL_TEST_DUMP set, a test drives
// it and reads it back; a script that cannot run ends it with 2 before the window opens, a command that
// fails with 1.
#include <QApplication>
#include <iostream>
#include <memory>
#include <string>

#include "app/HelpPage.h"
#include "app/MeterForm.h"
#include "app/ScriptRunner.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Quindral Chart");
    quindral::TMeterForm form(quindral::SystemRootFor(QCoreApplication::applicationDirPath().toStdString()));
    std::string error;
    std::unique_ptr<quindral::TScriptRunner> runner = quindral::TScriptRunner::FromEnvironment(&form, error);
    if (!error.empty()) {
        std::cerr << "quindral-chart: " << error << "\n";
        return 2;
    }
    if (runner) {
        form.AttachRunner(*runner);
        runner->Finished = [](bool ok, const std::string& failure) {
            if (ok) return;
            std::cerr << "quindral-chart: " << failure << "\n";
            QCoreApplication::exit(1);
        };
    }
    form.show();
    return application.exec();
}
