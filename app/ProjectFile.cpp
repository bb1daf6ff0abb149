/*
 * Writes and reads the project through LayerList's own record methods, on streams set to the C
 * locale. write turns the list into bytes with toBytes and replaces the file through QSaveFile.
 * read checks the file, loads all of it, and passes it to readBytes, which checks the version line
 * and hands the stream to the list. Each failure becomes a sentence naming the quoted path.
 */
#include "ProjectFile.h"

#include "LayerList.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>
#include <locale>
#include <sstream>

namespace project {
namespace {

// The C locale's number output, except that a non-finite double comes out
// as a finite one that reads back.
class FiniteNumPut : public std::num_put<char> {
protected:
    // NaN and the infinities become 0 before normal formatting; for example, 1.0/0.0 is written as
    // 0.
    iter_type do_put(iter_type out, std::ios_base& str, char_type fill, double v) const override {
        if (!std::isfinite(v))
            v = 0.0;
        return std::num_put<char>::do_put(out, str, fill, v);
    }
    // A long double goes through the double overload, so it gets the same guard but keeps only
    // double precision.
    iter_type do_put(iter_type out, std::ios_base& str, char_type fill,
                     long double v) const override {
        return do_put(out, str, fill, static_cast<double>(v));
    }
};

QString quoted(const QString& path) {
    return "\"" + path + "\"";
}

} // namespace

void prepareStream(std::ios& stream) {
    // The facet is created with a zero reference count, so the locale owns it and deletes it when
    // no locale uses it.
    stream.imbue(std::locale(std::locale::classic(), new FiniteNumPut));
}

std::string toBytes(LayerList& list) {
    std::ostringstream out;
    prepareStream(out);
    out << kFileVersion << '\n';
    list.writeRecord(out);
    return std::move(out).str();
}

bool write(LayerList& list, const QString& path, QString& error) {
    const std::string bytes = toBytes(list);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = "The project " + quoted(path) + " could not be written: " + file.errorString();
        return false;
    }
    // A short write or a failed commit leaves the old file as it was; cancelWriting discards the
    // partial new one.
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()) ||
        !file.commit()) {
        error = "The project " + quoted(path) + " could not be written: " + file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

ReadResult readBytes(LayerList& list, const std::string& bytes, QString& error) {
    std::istringstream in(bytes);
    prepareStream(in);
    int version = 0;
    // Empty or non-numeric input fails the extraction and gives UnknownVersion, as does any
    // version other than 1 or 2.
    if (!(in >> version) || (version != 1 && version != 2)) {
        error = "It is not a Quorvane Photoloom project of a version this program reads.";
        return ReadResult::UnknownVersion;
    }
    // A version 1 file has a setup block of its own before the layer list;
    // it is staged with the rest and applied only if everything reads.
    bool setupStaged = false;
    if (version == 1) {
        SetupRecordIO* setup = list.setupRecordIO();
        if (setup) {
            if (!setup->readRecord(in)) {
                error = "The project is damaged (its setup cannot be read).";
                return ReadResult::Damaged;
            }
            setupStaged = true;
        }
    }
    // A nonzero result counts as damage. setupStaged tells the list that a setup was read above
    // and is to be applied only if the list's own record also reads.
    if (list.readRecord(in, setupStaged) != 0) {
        error = "The project is damaged or incomplete.";
        return ReadResult::Damaged;
    }
    return ReadResult::Loaded;
}

ReadResult read(LayerList& list, const QString& path, QString& error) {
    const QFileInfo info(path);
    if (!info.exists()) {
        error = "The project " + quoted(path) + " cannot be found.";
        return ReadResult::Missing;
    }
    QFile file(path);
    // An existing directory is no file and ends here as Unreadable.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        error = "The project " + quoted(path) + " cannot be opened: " + file.errorString();
        return ReadResult::Unreadable;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = "The project " + quoted(path) + " cannot be read: " + file.errorString();
        return ReadResult::Unreadable;
    }
    QString why;
    const ReadResult result =
        readBytes(list, std::string(data.constData(), static_cast<size_t>(data.size())), why);
    // The reason from readBytes is prefixed so the message names the file.
    if (result != ReadResult::Loaded)
        error = "The project " + quoted(path) + " cannot be loaded. " + why;
    return result;
}

std::string titleOf(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    const size_t dot = name.find_last_of('.');
    // dot > 0 keeps a name that starts with its only dot: ".plp" stays ".plp", while "a/b.v2.plp"
    // gives "b.v2".
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

} // namespace project
