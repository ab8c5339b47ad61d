#include "standalone/MaterialPreview.h"

#include "tests/support/StartedApplication.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>

namespace Tessra {
namespace {

using namespace std::string_literals;

auto* const gApplication = ::testing::AddGlobalTestEnvironment(new Testing::StartedApplication);

// Output as a pipe delivers it: only what was flushed reaches the reader.
class FlushedOutput : public std::streambuf {
public:
    std::string const& delivered() const noexcept { return mDelivered; }

protected:
    int_type overflow(int_type const c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            mPending.push_back(traits_type::to_char_type(c));
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(char const* const text, std::streamsize const count) override {
        mPending.append(text, std::size_t(count));
        return count;
    }
    int sync() override {
        mDelivered += mPending;
        mPending.clear();
        return 0;
    }

private:
    std::string mPending;
    std::string mDelivered;
};

// The editor's side of the conversation: one request, and when the mode waits for more, a note of
// what it has read back so far; then the end of the input.
class OneRequestThenWait : public std::streambuf {
public:
    OneRequestThenWait(std::string request, FlushedOutput const& output)
        : mRequest(std::move(request)), mOutput(output) {
        setg(mRequest.data(), mRequest.data(), mRequest.data() + mRequest.size());
    }

    // What the editor had received when the mode asked for more input.
    std::string const& receivedBeforeWaiting() const noexcept { return mReceived; }

protected:
    int_type underflow() override {
        mReceived = mOutput.delivered();
        return traits_type::eof();
    }

private:
    std::string mRequest;
    FlushedOutput const& mOutput;
    std::string mReceived = "<never asked>";
};

TEST(MaterialPreviewModeTest, TheAcknowledgementIsFlushedBeforeTheModeWaitsForMore) {
    Testing::TemporaryFolder const folder("tessra-material-preview-mode");
    std::string const file = (folder.path() / "swatch.png").string();
    FlushedOutput output;
    std::ostream outputStream(&output);
    OneRequestThenWait input("1 16 16 " + file +
                                 "\n<materialDefinition name='0'><material class='native'><diffuse>0.8 0 0</diffuse>"
                                 "</material></materialDefinition>\0 \n"s,
                             output);
    std::ostringstream messages;

    // Only white space after the request's NUL: the mode ends normally.
    runMaterialPreview(FilePath(), input, outputStream, messages);
    EXPECT_EQ(".", input.receivedBeforeWaiting());
    EXPECT_EQ(".", output.delivered());
    EXPECT_EQ("", messages.str());
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "swatch.png"));
}

} // namespace
} // namespace Tessra
