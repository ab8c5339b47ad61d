/*
 * Fills a geometry group from an OBJ file in one pass, choosing a handler by the first character
 * of each line. Coordinates are appended to the group's arrays, and faces are resolved at once
 * against what has been appended so far, so a face can only name coordinates that stand above it.
 * A face also needs a preceding "usemtl" line. Map coordinates take one more step: triangles refer
 * to a block of indices that is appended only after the last line. Problems are reported with the
 * current line and its number, and fatal ones end the read by an exception.
 */
#include "standalone/parsers/ObjReader.h"

#include "base/common/Exception.h"
#include "base/io/TextInputStream.h"
#include "base/string/ToStr.h"
#include "renderer/api/IGeometryGroup.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/meshFiles/ObjLineScanner.h"
#include "renderer/scene/PrimitiveData.h"

#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <utility>
#include <vector>

namespace Tessra {

namespace {

constexpr int PROGRESS_LINES = 8192;
// Cannot clash with a number from the file, because readMaterial refuses negative ones.
constexpr int NO_MATERIAL = -1;

bool isBlank(wchar_t const c) noexcept {
    return c == L' ' || c == L'\t';
}

// Reads the file line by line; every face goes to the group at once.
class ObjReader {
public:
    // The bases are the array sizes before this file adds anything, so the reader must be
    // constructed before its first line is read. With 8 vertices already in the group, vertex 1 of
    // the file becomes index 8.
    ObjReader(XmlParserBase& parser, IGeometryGroup& group)
        : mParser(parser), mGroup(group), mVertexBase(group.getVertices().size()),
          mNormalBase(group.getNormals().size()), mMapCoordBase(group.getMapCoords().size()),
          mMapIndexBase(group.getMapCoordIndices().size()) {}

    void read() {
        AutoPtr<Io::SeekableBinaryInputStream> source = mParser.vfs()->openForReading(mParser.file());
        Io::TextInputStream stream(AutoPtr<Io::BinaryInputStream>(std::move(source)), Io::TextEncoding::Detect);
        for (Optional<String> line = stream.readLine(); line.hasValue(); line = stream.readLine()) {
            // Counted before the line is handled, and for empty lines too, so that reported
            // numbers are 1-based and match the file.
            ++mLineNumber;
            if (mLineNumber % PROGRESS_LINES == 0) {
                std::cout << '.' << std::flush;
            }
            readLine(line.value());
        }
        // Has to wait for the last line: only then is the number of map coordinates known.
        finish();
    }

private:
    // With the fatal flag set, reportObjProblem throws the full text itself; the throw after it
    // upholds the noreturn promise for the compiler. Both this and warn dereference mLine, so they
    // may be called only while readLine is handling a line.
    [[noreturn]] void fail(String const& message) const {
        reportObjProblem(mParser, true, message, *mLine, mLineNumber);
        throw Exception(message);
    }
    void warn(String const& message) const { reportObjProblem(mParser, false, message, *mLine, mLineNumber); }

    void readLine(String const& line) {
        if (line.isEmpty()) {
            return;
        }
        // Borrowed from the loop in read(), which replaces the string with the next line; the
        // pointer is meant for messages about the current line only.
        mLine = &line;
        // Only the very first character counts here. An indented line therefore lands in
        // readWordLine, which skips leading blanks and knows no coordinates or faces.
        switch (line[0]) {
        case L'#':
        case L'g':
        case L'o':
        case L's':
            return;
        case L'v':
            readCoordinate(line);
            return;
        case L'f':
            readFace(line);
            return;
        case L'a':
            readAnimatedFace(line);
            return;
        default:
            readWordLine(line);
        }
    }

    void readCoordinate(String const& line) {
        float values[3] = {0.f, 0.f, 0.f};
        // Dropping two characters removes "v " as well as "vn" and "vt", so one pattern serves the
        // three kinds.
        int const read =
            line.length() > 2 ? Io::Detail::scanObjLine(line.getSubstr(2), "%f %f %f", values) : 0;
        wchar_t const kind = line.length() > 1 ? line[1] : L'\0';
        // A map coordinate may leave out its third number; the other kinds need all three. This
        // test runs before the kind is checked, so an unknown kind with too few numbers gets this
        // message.
        if (read < (kind == L't' ? 2 : 3)) {
            fail("Illegal coordinates definition");
        }
        if (kind == L'n') {
            float const length = std::sqrt(values[0] * values[0] + values[1] * values[1] + values[2] * values[2]);
            // A zero-length normal has no direction: it stays the zero vector rather than NaN.
            float const scale = length > 0.f ? 1.f / length : 0.f;
            // Normals are stored at unit length: 0 3 4 has length 5 and becomes 0, 0.6, 0.8. A
            // zero normal is pushed as well, since leaving it out would shift the index of every
            // later normal.
            mGroup.getNormals().push(Dir(values[0] * scale, values[1] * scale, values[2] * scale));
        } else if (kind == L't') {
            mGroup.getMapCoords().push(Pos(values[0], values[1], values[2]));
        } else if (isBlank(kind)) {
            // Kept as the file says, but the triangles on such a vertex vanish: said once per file.
            if (!mWarnedOfNonFiniteVertex &&
                !(std::isfinite(values[0]) && std::isfinite(values[1]) && std::isfinite(values[2]))) {
                warn("A vertex is not finite: the triangles that use it render nothing");
                mWarnedOfNonFiniteVertex = true;
            }
            // Pushed even when not finite, because faces count vertices by their position in the
            // file.
            mGroup.getVertices().push(Pos(values[0], values[1], values[2]));
        } else {
            fail("Unknown coordinate type");
        }
    }

    // One corner's indices, 0-based and checked against the arrays.
    struct Corner {
        // Vertex and normal index the group's arrays directly, base included.
        std::int32_t vertex;
        std::int32_t normal;
        // Counted from this file's first map coordinate, without the base, because addTriangle
        // turns it into a position in the index block that finish() appends.
        std::int32_t mapCoord;
    };

    std::int32_t checkedIndex(int const fileIndex, std::int32_t const base, std::int32_t const count,
                              char const* message) const {
        // 1-based in the file: 0 and negative indices are invalid, compared as unsigned numbers.
        auto const local = static_cast<std::uint32_t>(fileIndex - 1);
        // The difference count - base is how many entries this file has added so far. With base 8
        // and count 12, file index 4 gives local 3 and returns 11, while index 5 gives local 4 and
        // fails.
        if (fileIndex < 1 || local >= static_cast<std::uint32_t>(count - base)) {
            fail(message);
        }
        return base + static_cast<std::int32_t>(local);
    }

    // Without a map coordinate the mapCoord argument is ignored and may hold anything.
    Corner corner(int const vertex, int const mapCoord, int const normal, bool const withMapCoord) const {
        Corner result;
        result.vertex = checkedIndex(vertex, mVertexBase, mGroup.getVertices().size(), "Invalid vertex index");
        result.normal = checkedIndex(normal, mNormalBase, mGroup.getNormals().size(), "Invalid normal index");
        // A face without map coordinates uses the first coordinate of this file, which the end of
        // the file provides when the file has none.
        result.mapCoord = withMapCoord ? checkedIndex(mapCoord, mMapCoordBase, mGroup.getMapCoords().size(),
                                                      "Invalid vertex index") - mMapCoordBase
                                       : 0;
        return result;
    }

    // A malformed "usemtl" line satisfies this too, since readMaterial then selects material 0.
    void requireMaterial() const {
        if (mMaterialId == NO_MATERIAL) {
            fail("You must select a material with 'usemtl' before declaring any faces");
        }
    }

    void readFace(String const& line) {
        int indices[12];
        // The number of values read tells the form: 9 is a triangle and 12 a quad, three values
        // per corner. Any other count falls through to the "vertex//normal" form, where 6 and 8
        // play the same roles. A face without normals fits neither and is fatal.
        int const full = Io::Detail::scanObjLine(line, "f %d/%d/%d %d/%d/%d %d/%d/%d %d/%d/%d", {}, indices);
        Corner corners[4];
        int cornerCount = 0;
        if (full == 9 || full == 12) {
            cornerCount = full / 3;
            for (int k = 0; k < cornerCount; ++k) {
                corners[k] = corner(indices[3 * k], indices[3 * k + 1], indices[3 * k + 2], true);
            }
        } else {
            int const withNormals = Io::Detail::scanObjLine(line, "f %d//%d %d//%d %d//%d %d//%d", {}, indices);
            if (withNormals != 6 && withNormals != 8) {
                fail("Invalid face declaration");
            }
            cornerCount = withNormals / 2;
            for (int k = 0; k < cornerCount; ++k) {
                corners[k] = corner(indices[2 * k], 1, indices[2 * k + 1], false);
            }
        }
        requireMaterial();
        // A quad is cut along the diagonal from corner 0 to corner 2, giving 0-1-2 and 0-2-3,
        // which keeps the winding of both halves the same. Each half is tested for degeneracy on
        // its own, so one can be dropped while the other stays.
        addTriangle(corners[0], corners[1], corners[2], "d");
        if (cornerCount == 4) {
            addTriangle(corners[0], corners[2], corners[3], "D");
        }
    }

    bool isDegenerate(Corner const& a, Corner const& b, Corner const& c) const {
        Stack<Pos> const& vertices = mGroup.getVertices();
        Pos const& p1 = vertices[a.vertex];
        Pos const& p2 = vertices[b.vertex];
        Pos const& p3 = vertices[c.vertex];
        float const ex = p2.x - p1.x, ey = p2.y - p1.y, ez = p2.z - p1.z;
        float const fx = p3.x - p1.x, fy = p3.y - p1.y, fz = p3.z - p1.z;
        float const cx = ey * fz - ez * fy, cy = ez * fx - ex * fz, cz = ex * fy - ey * fx;
        // This is the squared length of the cross product of two edges, zero when corners coincide
        // or lie on one line. For (0,0,0), (1,0,0), (2,0,0) all three components are 0 and the
        // triangle is dropped. The comparison is exact, so thin triangles stay, and a NaN sum is
        // not equal to 0, so triangles with a NaN vertex stay too.
        return cx * cx + cy * cy + cz * cz == 0.f;
    }

    void addTriangle(Corner const& a, Corner const& b, Corner const& c, char const* degenerateMark) {
        if (isDegenerate(a, b, c)) {
            // A dropped triangle is not an error: it leaves one letter on the error stream, "d"
            // for a triangle or the first half of a quad, "D" for the second half.
            std::cerr << degenerateMark;
            return;
        }
        TriangleData triangle;
        triangle.materialId = mMaterialId;
        triangle.vertexIndices.staticValue() = {a.vertex, b.vertex, c.vertex};
        triangle.normalIndices.staticValue() = {a.normal, b.normal, c.normal};
        // These are positions in the group's map coordinate index array, not in the coordinates
        // themselves. The entries they point at do not exist until finish() has run.
        triangle.mapIndexBase = {mMapIndexBase + a.mapCoord, mMapIndexBase + b.mapCoord, mMapIndexBase + c.mapCoord};
        mGroup.addPrimitive(triangle);
    }

    // Reads "a N" and three corners of N + 1 vertex indices, one map-coordinate index and N + 1
    // normal indices, every value but the last normal followed by one separator character.
    class AnimatedFaceScanner {
    public:
        // Steps over the leading "a", which readLine has already seen. The scanner keeps a pointer
        // into the line's text, so the line must outlive it.
        explicit AnimatedFaceScanner(String const& line) : mAt(line.wideStr() + 1) {}

        bool integer(long long& value) {
            skipBlanks();
            bool negative = false;
            if (*mAt == L'+' || *mAt == L'-') {
                negative = *mAt == L'-';
                ++mAt;
            }
            if (*mAt < L'0' || *mAt > L'9') {
                return false;
            }
            long long result = 0;
            for (; *mAt >= L'0' && *mAt <= L'9'; ++mAt) {
                result = result * 10 + (*mAt - L'0');
                // Testing after each digit keeps the product far from overflow and lets callers
                // narrow the value to int without loss: 2147483647 is accepted, 2147483648 is
                // refused.
                if (result > std::numeric_limits<std::int32_t>::max()) {
                    return false;
                }
            }
            value = negative ? -result : result;
            return true;
        }

        // Takes whichever character follows the blanks, so "3/7" and "3 / 7" read alike. The end
        // of the line does not count as a separator, and the pointer never moves past the
        // terminator.
        bool separator() {
            skipBlanks();
            if (*mAt == L'\0') {
                return false;
            }
            ++mAt;
            return true;
        }

    private:
        void skipBlanks() {
            while (isBlank(*mAt)) {
                ++mAt;
            }
        }

        wchar_t const* mAt;
    };

    // For "a 1" the count is 2, so each corner has 2 vertex indices, 1 map coordinate index and 2
    // normal indices, 15 numbers in all. Numbers are collected first and checked against the
    // arrays afterwards.
    void readAnimatedFace(String const& line) {
        AnimatedFaceScanner scan(line);
        long long samples = 0;
        if (!scan.integer(samples) || samples < 1) {
            fail("Invalid animated face declaration");
        }
        requireMaterial();
        // The line bounds how many indices can be read, so the sample count is only trusted once
        // every index of the corners has been read.
        long long const count = samples + 1;
        std::vector<int> vertices[3];
        std::vector<int> normals[3];
        int mapCoords[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            long long value = 0;
            for (long long s = 0; s < count; ++s) {
                if (!scan.integer(value) || !scan.separator()) {
                    fail("Invalid animated face declaration");
                }
                vertices[k].push_back(int(value));
            }
            if (!scan.integer(value) || !scan.separator()) {
                fail("Invalid animated face declaration");
            }
            mapCoords[k] = int(value);
            for (long long s = 0; s < count; ++s) {
                // The last normal of a corner has no separator; the blanks before the next corner
                // are skipped by the next integer() call.
                if (!scan.integer(value) || (s + 1 < count && !scan.separator())) {
                    fail("Invalid animated face declaration");
                }
                normals[k].push_back(int(value));
            }
        }
        TriangleData triangle;
        triangle.materialId = mMaterialId;
        triangle.vertexIndices.samples().resize(int(count), false);
        triangle.normalIndices.samples().resize(int(count), false);
        for (int k = 0; k < 3; ++k) {
            std::int32_t const map =
                checkedIndex(mapCoords[k], mMapCoordBase, mGroup.getMapCoords().size(), "Invalid vertex index");
            // Same convention as in addTriangle: the base of the coordinates is taken off and the
            // base of the index block is added.
            triangle.mapIndexBase[k] = mMapIndexBase + (map - mMapCoordBase);
            for (int s = 0; s < int(count); ++s) {
                triangle.vertexIndices.sample(s)[k] =
                    checkedIndex(vertices[k][std::size_t(s)], mVertexBase, mGroup.getVertices().size(),
                                 "Invalid vertex index");
                triangle.normalIndices.sample(s)[k] =
                    checkedIndex(normals[k][std::size_t(s)], mNormalBase, mGroup.getNormals().size(),
                                 "Invalid normal index");
            }
        }
        // The static indices repeat the first sample. Unlike readFace, this path adds the triangle
        // without a degeneracy test.
        triangle.vertexIndices.staticValue() = triangle.vertexIndices.sample(0);
        triangle.normalIndices.staticValue() = triangle.normalIndices.sample(0);
        mGroup.addPrimitive(triangle);
    }

    void readWordLine(String const& line) {
        int at = 0;
        while (at < line.length() && isBlank(line[at])) {
            ++at;
        }
        int end = at;
        while (end < line.length() && !isBlank(line[end])) {
            ++end;
        }
        // The word is empty for a line of blanks only, which ends in the "Unrecognized line"
        // warning.
        String const word = line.getSubstr(at, end - at).getLowerCase();
        if (word == String("usemtl")) {
            readMaterial(line.getSubstr(end));
        } else if (line.startsWith(String("mtllib"))) {
            // This test looks at the whole line rather than the word, so an indented "mtllib" gets
            // the general warning instead.
            warn("mtllib line ignored, you must set path to MTL in the SCN file");
        } else {
            warn("Unrecognized line");
        }
    }

    void readMaterial(String const& rest) {
        float unused[1];
        int id[1] = {0};
        if (Io::Detail::scanObjLine(rest, " %d", unused, id) != 1) {
            warn("Incorrect usemtl declaration - Only numerical indices are allowed in OBJ files.");
            // Replaces the earlier selection, so the faces that follow use material 0 and not the
            // previous material.
            mMaterialId = 0;
            return;
        }
        if (id[0] < 0) {
            fail("Negative material indices are not allowed in 'usemtl'");
        }
        mMaterialId = id[0];
    }

    void finish() {
        Stack<Pos>& mapCoords = mGroup.getMapCoords();
        // An unchanged size means the file had no map coordinates. The one added here is what
        // faces without map coordinates refer to as number 0.
        if (mapCoords.size() == mMapCoordBase) {
            mapCoords.push(Pos(0.f, 0.f, 0.f));
        }
        Stack<std::int32_t>& indices = mGroup.getMapCoordIndices();
        // Appends one index per map coordinate of this file, so entry mMapIndexBase + k holds
        // mMapCoordBase + k. With bases 10 and 6, a corner with mapCoord 2 refers to entry 12,
        // which holds 8.
        for (std::int32_t index = mMapCoordBase; index < mapCoords.size(); ++index) {
            indices.push(index);
        }
    }

    XmlParserBase& mParser;
    IGeometryGroup& mGroup;
    std::int32_t const mVertexBase;
    std::int32_t const mNormalBase;
    std::int32_t const mMapCoordBase;
    std::int32_t const mMapIndexBase;
    int mMaterialId = NO_MATERIAL;
    int mLineNumber = 0;
    bool mWarnedOfNonFiniteVertex = false;
    String const* mLine = nullptr;
};

} // namespace

void reportObjProblem(XmlParserBase const& parser, bool const fatal, String const& message, String const& line,
                      int const lineNumber) {
    String text(fatal ? "Fatal error in " : "Warning in ");
    text += parser.parserName();
    text += String(" file: '");
    text += parser.file().genericStr();
    text += String("' (line ");
    text += toStr(lineNumber);
    text += String("): ");
    text += message;
    text += String("\nWhole line: ");
    text += line;
    // The fatal text travels in the exception alone and is not logged here; a warning without a
    // logger is dropped.
    if (fatal) {
        throw Exception(text);
    }
    if (parser.logger() != nullptr) {
        parser.logger()->log(LogMessage(LogMessage::Type::Warning, LogMessage::NO_ID, text, String()));
    }
}

void loadObjFile(XmlParserBase& parser, IGeometryGroup* const group) {
    // The group must not be null. A fresh reader for each call takes new bases and starts with no
    // material selected, so a selection does not carry over from one file to the next.
    ObjReader(parser, *group).read();
}

} // namespace Tessra
