/*
 * Gives the speech tests their file access, their runs of the reference script and their main
 * function. Directories, interpreter and script come from macros set by the build.
 */
#include "support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <cstring>

namespace speech_test {

QString modelDir(const QString& name) { return QStringLiteral(SPEECH_MODELS_DIR "/") + name; }
QString testdata(const QString& file) { return QStringLiteral(SPEECH_TESTDATA_DIR "/") + file; }
QString vocabularyFile(const QString& file) { return QStringLiteral(SPEECH_VOCABULARY_DIR "/") + file; }

QByteArray readFile(const QString& path) {
  QFile file(path);
  // A failed open is recorded without leaving the function, since ASSERT needs a void return type;
  // the caller then gets empty bytes.
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // ASSERT returns from this helper alone; the calling test goes on.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

std::vector<float> readFloats(const QString& path) {
  const QByteArray bytes = readFile(path);
  // Bytes are taken in the machine's own order, and an incomplete last float is dropped: 10 bytes
  // give 2 values.
  std::vector<float> values(static_cast<std::size_t>(bytes.size()) / sizeof(float));
  std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(float));
  return values;
}

void writeFloats(const QString& path, const std::vector<float>& values) {
  writeFile(path, QByteArray(reinterpret_cast<const char*>(values.data()),
                             static_cast<qsizetype>(values.size() * sizeof(float))));
}

std::string runScript(const QStringList& arguments) {
  QProcess process;
  process.start(QStringLiteral(SPEECH_PYTHON), QStringList{QStringLiteral(SPEECH_SCRIPT)} + arguments);
  // The limit is two minutes, in milliseconds.
  EXPECT_TRUE(process.waitForFinished(120000)) << "the reference script did not finish";
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  return process.readAllStandardOutput().toStdString();
}

}  // namespace speech_test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // GoogleTest has already removed its own flags from argv, and the application object lives until
  // all tests have run.
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
