#include "renderer/meshFiles/TBinMeshFile.h"

#include "renderer/meshFiles/LegacyReading.h"

namespace Tessra::Io {

namespace {

constexpr std::int64_t POSITION_SIZE = 12;
constexpr std::int64_t TRI_SIZE = sizeof(TBinMeshFile::Tri);

// What the sections read so far have specified.
struct Specified {
    std::int64_t vertices = 0;
    std::int64_t normals = 0;
    std::int64_t mapCoords = 0;
    bool hasMapCoords = false;
};

// The face of a record; false when an index lies outside what was specified.
bool makeFace(TBinMeshFile::Tri const& tri, Specified const& specified, Triangle& face) {
    bool valid = true;
    for (int k = 0; k < 3; ++k) {
        face.vertexIndices.staticValue()[k] = std::int32_t(tri.vertexIndices[k]);
        face.normalIndices.staticValue()[k] = std::int32_t(tri.normalIndices[k]);
        valid = valid && tri.vertexIndices[k] < specified.vertices && tri.normalIndices[k] < specified.normals;
    }
    face.materialId = tri.materialId;
    face.mapCoordIndices.clear();
    if (specified.hasMapCoords) {
        MapIndexTriple const none(Triangle::NO_MAP_INDEX, Triangle::NO_MAP_INDEX, Triangle::NO_MAP_INDEX);
        face.mapCoordIndices.push(none);
        face.mapCoordIndices.push(none);
        if (specified.mapCoords > 0) {
            for (int k = 0; k < 3; ++k) {
                face.mapCoordIndices[1][k] = tri.mapCoordIndices[k];
                valid = valid && tri.mapCoordIndices[k] < specified.mapCoords;
            }
        }
    }
    return valid;
}

// Reads a section header; false when its record count is refused.
bool readSectionHeader(Detail::BoundedReader& reader, TBinMeshFile::FileSection& kind, std::int32_t& count) {
    kind = reader.get<TBinMeshFile::FileSection>();
    count = reader.get<std::int32_t>();
    return std::uint32_t(count) <= TBinMeshFile::MAX_RECORD_COUNT;
}

} // namespace

bool TBinMeshFile::getAnimationSnapshot(int const index, Abstract::MeshSnapshot& snapshot) const {
    return index == 0 && Detail::refuseOnFailure([&] {
        AutoPtr<SeekableBinaryInputStream> const file = fileSystem().openForReading(path());
        Detail::BoundedReader reader(*file, Detail::bytesLeft(*file));
        Specified specified;
        Triangle face;
        for (;;) {
            FileSection kind{};
            std::int32_t count = 0;
            if (!readSectionHeader(reader, kind, count)) {
                return false;
            }
            std::int64_t const recordSize = kind == FileSection::FACES ? TRI_SIZE : POSITION_SIZE;
            if (!reader.fits(count, recordSize)) {
                return false;
            }
            switch (kind) {
            case FileSection::VERTICES:
                reader.readPositions(count, snapshot.specifyVertices(count));
                specified.vertices = count;
                break;
            case FileSection::NORMALS:
                reader.readPositions(count, snapshot.specifyNormals(count));
                specified.normals = count;
                break;
            case FileSection::MAP_COORDS:
                reader.readPositions(count, snapshot.specifyMapCoords(1, count));
                specified.mapCoords = count;
                specified.hasMapCoords = true;
                break;
            case FileSection::FACES:
                for (std::int32_t f = 0; f < count; ++f) {
                    if (!makeFace(reader.get<Tri>(), specified, face)) {
                        return false;
                    }
                    snapshot.specifyTriangle(face);
                }
                return true;
            default:
                return false;
            }
        }
    });
}

BoundingBox<Pos> TBinMeshFile::getAnimationSnapshotBBox(int const index) const {
    if (index != 0) {
        return emptyMeshBox();
    }
    return Detail::emptyBoxOnFailure([&] {
        AutoPtr<SeekableBinaryInputStream> const file = fileSystem().openForReading(path());
        Detail::BoundedReader reader(*file, Detail::bytesLeft(*file));
        for (;;) {
            FileSection kind{};
            std::int32_t count = 0;
            if (!readSectionHeader(reader, kind, count)) {
                return emptyMeshBox();
            }
            std::int64_t const recordSize = kind == FileSection::FACES ? TRI_SIZE : POSITION_SIZE;
            if (!reader.fits(count, recordSize)) {
                return emptyMeshBox();
            }
            switch (kind) {
            case FileSection::VERTICES:
                return reader.readPositions(count, MeshVariable());
            case FileSection::NORMALS:
            case FileSection::MAP_COORDS:
            case FileSection::FACES:
                reader.skip(count * recordSize);
                break;
            default:
                return emptyMeshBox();
            }
        }
    });
}

} // namespace Tessra::Io
