// quindral-chart run as a person uses it: its own home with a link list, the bench emulator on loopback
// where a device is needed, driven by its test script and read back through its dumps and the files it
// writes.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace quindral {

using nlohmann::json;

// The emulator, started on an ephemeral loopback port; stopped with the object.
class TEmulator {
public:
    // channels: "--ch" values; options: further emulator arguments.
    explicit TEmulator(const QStringList& channels, const QStringList& options = {}) {
        QStringList args{"--udp", "127.0.0.1:0", "--model", "QD320003"};
        for (const QString& c : channels)
            args << "--ch" << c;
        args << options;
        Process.start(QUINDRAL_EMULATOR, args);
        if (!Process.waitForStarted(10000)) return;
        for (int i = 0; i < 100 && !Process.canReadLine(); ++i)
            Process.waitForReadyRead(200);
        std::istringstream line(Process.readLine().toStdString());
        std::string word;
        line >> word >> Spec;
    }
    ~TEmulator() {
        Process.terminate();
        if (!Process.waitForFinished(10000)) Process.kill();
        Process.waitForFinished(5000);
    }

    QProcess Process;
    std::string Spec;
};

struct TRun {
    int Exit = -1;
    std::string Errors;
};

struct TRunOptions {
    // Environment variables set for the program, over the test's own.
    std::map<QString, QString> Env;
    // A command the program is started through (xvfb-run, a network namespace), its arguments before
    // the program's path.
    QStringList Wrapper;
};

// Runs the program with the script in a home whose link list holds links; "@" in the script is the
// home folder, where the dumps and files it names are written.
class MeterFormProgram : public ::testing::Test {
protected:
    TRun Run(const std::string& links, const std::string& script, const TRunOptions& options = {}) {
        Home.WriteFile(".config/quindral/quindral.prb", links);
        std::string text = script;
        for (std::size_t at = 0; (at = text.find("@", at)) != std::string::npos;)
            text.replace(at, 1, Home.Path() + "/");
        const std::string path = Home.WriteFile("script", text);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString(Home.Path()));
        env.insert("XDG_CONFIG_HOME", "");
        env.insert("QUINDRAL_TEST_SCRIPT", QString::fromStdString(path));
        if (!env.contains("QT_QPA_PLATFORM")) env.insert("QT_QPA_PLATFORM", "offscreen");
        for (const auto& [name, value] : options.Env)
            env.insert(name, value);
        program.setProcessEnvironment(env);
        if (options.Wrapper.isEmpty())
            program.start(QUINDRAL_CHART, {});
        else
            program.start(options.Wrapper.front(), options.Wrapper.mid(1) << QUINDRAL_CHART);
        TRun run;
        if (!program.waitForFinished(90000)) {
            program.kill();
            program.waitForFinished(5000);
            run.Errors = "the program did not end";
            return run;
        }
        run.Exit = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2;
        run.Errors = program.readAllStandardError().toStdString();
        return run;
    }

    json Dump(const std::string& name) const {
        std::ifstream in(Home.Path() + "/" + name);
        if (!in) return json::object();
        return json::parse(in, nullptr, false);
    }

    static json Widget(const json& dump, const std::string& name) {
        for (const json& w : dump.value("widgets", json::array()))
            if (w.value("name", "") == name) return w;
        return json::object();
    }

    static json FindMenu(const json& items, const std::string& name) {
        for (const json& m : items) {
            if (m.value("name", "") == name) return m;
            json found = FindMenu(m.value("children", json::array()), name);
            if (!found.empty()) return found;
        }
        return json::object();
    }

    static json Menu(const json& dump, const std::string& name) {
        return FindMenu(dump.value("menus", json::array()), name);
    }

    // What the display shows under a name; empty when it shows nothing there.
    static std::string Shown(const json& dump, const std::string& name) {
        for (const json& w : dump.value("display", json::array()))
            if (w.value("name", "") == name) return w.value("text", "");
        return {};
    }

    // A reading as the meter shows it ("707.1 mV", "1.000 kHz", "-0.003 pV") in base units; NaN when it
    // is not one.
    static double Reading(const json& dump, const std::string& name) {
        std::istringstream in(Shown(dump, name));
        double value = 0;
        std::string unit;
        if (!(in >> value >> unit)) return std::nan("");
        const char prefix = unit.size() > 1 ? unit[0] : ' ';
        switch (prefix) {
        case 'k': return value * 1e3;
        case 'm': return value * 1e-3;
        case 'u': return value * 1e-6;
        case 'n': return value * 1e-9;
        case 'p': return value * 1e-12;
        default: return value;
        }
    }

    // The last row of a channel in a recorder file, by column name.
    static std::map<std::string, double> LastRow(const std::vector<std::string>& lines,
                                                 const std::string& source) {
        std::map<std::string, double> row;
        if (lines.size() < 2) return row;
        const auto split = [](const std::string& line) {
            std::vector<std::string> fields;
            std::istringstream in(line);
            for (std::string field; std::getline(in, field, ',');)
                fields.push_back(field);
            return fields;
        };
        const std::vector<std::string> columns = split(lines[1]);
        for (std::size_t i = 2; i < lines.size(); ++i) {
            const std::vector<std::string> fields = split(lines[i]);
            if (fields.size() < 2 || fields[1] != source) continue;
            row.clear();
            for (std::size_t k = 0; k < fields.size() && k < columns.size(); ++k)
                if (k != 1) row[columns[k]] = std::strtod(fields[k].c_str(), nullptr);
        }
        return row;
    }

    static std::vector<std::string> Lines(const std::string& path) {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    test::TTempDir Home;
};

} // namespace quindral
