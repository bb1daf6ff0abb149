#pragma once

#include <QString>

#include <string>

// The initialisation file: sections and keys of text values. The file is
// read on every call (nothing is cached) and a file that cannot be read
// behaves as an empty one; write failures are not reported.
// Threads: any thread; each call opens the file anew.
class Settings {
public:
    explicit Settings(QString file) : file_(std::move(file)) {}

    // The value, or empty when the key is missing or empty.
    std::string read(const std::string& section, const std::string& key) const;
    // Writes the value; null removes the key.
    void write(const std::string& section, const std::string& key, const std::string* value);

    const QString& file() const { return file_; }

private:
    QString file_;
};
