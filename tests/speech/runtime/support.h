#pragma once
// What the speech tests share: where the models and references are, raw float files, and the
// reference script.
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace speech_test {

QString modelDir(const QString& name);        // a model the build made: "en-f32", "en-f16", "multi-f32", "multi-f16"
QString testdata(const QString& file);        // a file of the Whisper reference data (tests/data)
QString vocabularyFile(const QString& file);  // a byte-pair ranks file the program embeds

std::vector<float> readFloats(const QString& path);
void writeFloats(const QString& path, const std::vector<float>& values);
QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

// Runs the reference script with the arguments and returns its standard output; a failed run
// fails the test.
std::string runScript(const QStringList& arguments);

}  // namespace speech_test
