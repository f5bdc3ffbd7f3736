#include "psd/PsdLinkedFiles.h"

#include <algorithm>

#include "primitives/PsBinaryReader.h"
#include "primitives/PsBinaryWriter.h"
#include "primitives/PsDescriptorCodec.h"
#include "primitives/PsExceptions.h"

namespace tessaly {

namespace {

constexpr std::string_view kLinkedFileKeys[] = {"lnk2", "lnk3", "lnkD", "lnkE"};
constexpr std::string_view kEmbeddedKind = "liFD";
constexpr std::uint32_t kEmbeddedVersion = 7;
// An entry is its kind, version, id length byte, name count, type, creator, data size and the
// descriptor flag at least.
constexpr std::int64_t kMinEntryBytes = 4 + 4 + 1 + 4 + 4 + 4 + 8 + 1;

std::u16string readUnicode(PsBinaryReader& reader) {
    const std::int64_t count = reader.readUint32();
    if (count > reader.remaining() / 2) reader.fail("Truncated linked-file name");
    std::u16string text(static_cast<std::size_t>(count), u'\0');
    for (char16_t& unit : text) unit = reader.readUint16();
    return text;
}

// The entry's header and, for an embedded file, its data; what external links add is not read.
PsdLinkedFile readEntry(PsBinaryReader& entry, std::string_view key) {
    PsdLinkedFile file;
    file.blockKey = key;
    file.kind = entry.readString(4);
    file.version = entry.readUint32();
    file.uniqueId = entry.readString(entry.readUint8());
    file.name = readUnicode(entry);
    if (!file.name.empty() && file.name.back() == u'\0') file.name.pop_back();
    file.fileType = entry.readString(4);
    entry.skip(4);  // creator
    const std::int64_t dataSize = entry.readUint64();
    if (entry.readUint8() != 0) {
        entry.skip(4);  // descriptor version
        PsDescriptorCodec::decodeReader(entry);
    }
    if (file.kind != kEmbeddedKind) return file;
    if (dataSize < 0 || dataSize > entry.remaining()) entry.fail("Linked-file data runs past its entry");
    file.data = entry.readView(dataSize);
    return file;
}

}  // namespace

std::vector<PsdLinkedFile> decodePsdLinkedFiles(const PsdDocument& document) {
    std::vector<PsdLinkedFile> files;
    for (const PsdTaggedBlock& block : document.taggedBlocks) {
        const auto* key = std::find(std::begin(kLinkedFileKeys), std::end(kLinkedFileKeys), block.key);
        if (key == std::end(kLinkedFileKeys)) continue;
        PsBinaryReader reader(block.data);
        while (reader.remaining() >= 8) {
            const std::int64_t length = reader.readLength("linked-file entry", true);
            if (length < kMinEntryBytes) reader.fail("Linked-file entry is shorter than its header");
            PsBinaryReader entry = reader.readReader(length);
            files.push_back(readEntry(entry, *key));
            // Entries are padded to a multiple of 4 bytes.
            reader.skip(std::min((4 - length % 4) % 4, reader.remaining()));
        }
    }
    return files;
}

PsBytes encodePsdEmbeddedFile(std::string_view uniqueId, std::u16string_view name, std::string_view fileType,
                              const PsBytes& data) {
    if (uniqueId.size() > 255) throw PsWriteException("Linked-file id must be at most 255 bytes");
    if (fileType.size() != 4) throw PsWriteException("Linked-file type must be four characters");
    PsBinaryWriter entry;
    entry.writeString(kEmbeddedKind);
    entry.writeUint32(kEmbeddedVersion);
    entry.writeUint8(uniqueId.size());
    entry.writeString(uniqueId);
    // Photoshop ends the name with a NUL that the count includes.
    entry.writeUint32(name.size() + 1);
    entry.writeUint16List(name);
    entry.writeUint16(0);
    entry.writeString(fileType);
    entry.writeZeros(4);  // creator
    entry.writeUint64(data.size());
    entry.writeUint8(0);  // no file-open descriptor
    entry.writeBytes(data.span());
    entry.writeUint32(0);   // child document id: an empty text
    entry.writeFloat64(0);  // asset modification time
    entry.writeUint8(0);    // not locked
    const PsBytes body = entry.takeBytes();
    PsBinaryWriter out;
    out.writeUint64(body.size());
    out.writeBytes(body.span());
    out.writeZeros(static_cast<std::int64_t>((4 - body.size() % 4) % 4));
    return out.takeBytes();
}

}  // namespace tessaly
