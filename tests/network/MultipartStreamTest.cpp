// A multipart body whose file part is sent as it is read: the same bytes as a body built whole,
// and a delimiter that occurs in the file found however the file is cut into pieces.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>

#include "CORE/CBinaryStream.h"
#include "NETWORK/CMimeMultiPart.h"
#include "NETWORK/CMultipartStream.h"

namespace {

using kestrin::CMimeMultiPart;
using kestrin::CMultipartStream;
using Parts = std::list<std::shared_ptr<CMimeMultiPart>>;

const char kFileHeader[] = "Content-Disposition: form-data; name=\"file\"; filename=\"a.dat\"\r\nContent-Type: x";

Parts Fields() {
    Parts fields;
    fields.push_back(std::make_shared<CMimeMultiPart>("Content-Disposition: form-data; name=\"mode\"", "up"));
    fields.push_back(std::make_shared<CMimeMultiPart>("Content-Disposition: form-data; name=\"empty\"", ""));
    return fields;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

TEST(MultipartStream, HeadFileAndTailAreTheBodyBuiltWhole) {
    for (const std::string& file : {std::string(), std::string("x"), std::string("a\0b\r\n--\r\n", 9)}) {
        SCOPED_TRACE(file.size());
        Parts whole = Fields();
        std::string bytes = file;
        kestrin::CBinaryStream::CMemoryInfo data(reinterpret_cast<unsigned char*>(&bytes[0]),
                                                 static_cast<int32_t>(bytes.size()));
        whole.push_back(std::make_shared<CMimeMultiPart>(kFileHeader, data));
        kestrin::CBinaryStream stream;
        const std::string boundary = kestrin::BuildMultipartBody(stream, whole);
        auto* flat = stream.GetMemory();
        const std::string built = flat ? std::string(reinterpret_cast<const char*>(flat->data), flat->size) : "";

        CMultipartStream streamed(Fields(), kFileHeader, static_cast<int64_t>(file.size()));
        const std::string sent = streamed.GetHead() + file + streamed.GetTail();
        EXPECT_EQ(sent, Replaced(built, boundary, streamed.GetBoundary()));
        EXPECT_EQ(streamed.GetLength(), static_cast<int64_t>(sent.size()));
    }
}

// The delimiter split at every place between two pieces, or given a byte at a time, is found;
// the same bytes without its last character are not.
TEST(MultipartStream, ADelimiterInTheFileIsFoundAcrossPieces) {
    CMultipartStream probe(Fields(), kFileHeader, 0);
    const std::string delimiter = "--" + probe.GetBoundary();
    const std::string file = "data\r\n" + delimiter + "\r\nmore";
    for (size_t cut = 0; cut <= file.size(); ++cut) {
        SCOPED_TRACE(cut);
        CMultipartStream body(Fields(), kFileHeader, static_cast<int64_t>(file.size()));
        // The boundary is random: this body's own is put into the file.
        const std::string own = Replaced(file, delimiter, "--" + body.GetBoundary());
        const bool first = body.TakeFileBytes(own.data(), cut);
        EXPECT_FALSE(first && body.TakeFileBytes(own.data() + cut, own.size() - cut));
    }
    CMultipartStream bytewise(Fields(), kFileHeader, 0);
    const std::string own = "x--" + bytewise.GetBoundary();
    bool clean = true;
    for (size_t i = 0; i < own.size(); ++i) {
        clean = bytewise.TakeFileBytes(&own[i], 1);
        EXPECT_EQ(clean, i + 1 < own.size());
    }
    CMultipartStream almost(Fields(), kFileHeader, 0);
    const std::string cutShort = "--" + almost.GetBoundary().substr(0, almost.GetBoundary().size() - 1) + "\r\n";
    EXPECT_TRUE(almost.TakeFileBytes(cutShort.data(), 5));
    EXPECT_TRUE(almost.TakeFileBytes(cutShort.data() + 5, cutShort.size() - 5));
}

}  // namespace
