// A codec behind the module entry point: what it raises comes out of the descriptor's call as
// the same class with the same message, the reservation of the calling thread is the codec's,
// and a codec that is neither linked in nor found is named in every call's error.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "image/FormatModule.h"
#include "platform/ImageMemory.h"

namespace varnel {
namespace {

VARNEL_DECLARE_EXCEPTION(ETestFormat, EInvalidGraphic);
VARNEL_DECLARE_EXCEPTION(ETestOther, EInvalidGraphic);

// What the test codec's reader does with the file: set by each case.
std::function<TImage(const TDecodeContext&)> readerWork;

TImage ReadTest(std::vector<uint8_t>& bytes, const TDecodeContext& context) {
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
    return readerWork(context);
}

std::vector<uint8_t> WriteTest(TImage& image, const int& settings, const TDecodeContext&) {
    return {static_cast<uint8_t>(image.Width()), static_cast<uint8_t>(settings)};
}

const TFormatCodec<int>* TestCodec() { return FormatCodecEntry<int, ReadTest, WriteTest>(); }

const TFormatModule<int, ETestFormat>& Module() {
    static const TFormatModule<int, ETestFormat> module("Test", "test-codec.so", "VarnelTestCodec", TestCodec);
    return module;
}

TImage ReadThroughModule() {
    TMemoryStream stream(std::vector<uint8_t>{1, 2, 3});
    return Module().Read(stream, TDecodeContext::Default());
}

TImage SmallPicture(const TDecodeContext& context) { return TImage(TImagePixels(3, 2, TSampleLayout::RGB, 8, context)); }

template <class E>
std::function<TImage(const TDecodeContext&)> Raising(const char* message) {
    return [message](const TDecodeContext&) -> TImage { throw E(message); };
}

// The class the caller catches and its message, as one text.
std::string Caught() {
    try {
        ReadThroughModule();
    } catch (const ETestFormat& error) {
        return std::string("ETestFormat: ") + error.what();
    } catch (const Exception& error) {
        return std::string(error.ClassName()) + ": " + error.Message();
    } catch (const std::bad_alloc&) {
        return "bad_alloc";
    }
    return "nothing";
}

TEST(FormatModule, WhatTheCodecRaisesComesOutAsItself) {
    struct TCase {
        std::function<TImage(const TDecodeContext&)> Work;
        std::string Expected;
    };
    const TCase cases[] = {
        {Raising<ETestFormat>("its own words"), "ETestFormat: its own words"},
        {Raising<EDecodeStopped>(SDecodeStopped), std::string("EDecodeStopped: ") + SDecodeStopped},
        {Raising<EOutOfResources>("too big"), "EOutOfResources: too big"},
        {Raising<EReadError>(SReadError), std::string("EReadError: ") + SReadError},
        {Raising<EFCreateError>("no folder"), "EFCreateError: no folder"},
        // A class the program does not know is a picture that cannot be read, with its message.
        {Raising<ETestOther>("odd"), "EInvalidGraphic: odd"},
        {Raising<std::runtime_error>("plain"), "EInvalidGraphic: plain"},
        {[](const TDecodeContext&) -> TImage { throw std::bad_alloc(); }, "bad_alloc"},
        {SmallPicture, "nothing"},
    };
    for (const TCase& c : cases) {
        readerWork = c.Work;
        EXPECT_EQ(Caught(), c.Expected);
    }
}

TEST(FormatModule, ThePictureAndTheFileCrossBothWays) {
    readerWork = SmallPicture;
    TImage image = ReadThroughModule();
    EXPECT_EQ(image.Width(), 3);
    EXPECT_EQ(image.Height(), 2);
    TMemoryStream out;
    Module().Write(image, 7, out, TDecodeContext::Default());
    EXPECT_EQ(out.Bytes(), (std::vector<uint8_t>{3, 7}));
}

// Counts what is reserved and refuses past a budget, as the run's memory budget does.
class TBudget : public IImageMemory {
public:
    explicit TBudget(int64_t bytes) : left_(bytes) {}
    void Reserve(int64_t, int64_t, int64_t bytes) override {
        if (bytes > left_) throw EOutOfResources("over the budget");
        left_ -= bytes;
    }
    int64_t Left() const { return left_; }

private:
    int64_t left_;
};

TEST(FormatModule, TheCodecReservesFromTheCallersBudget) {
    readerWork = [](const TDecodeContext& context) {
        context.CheckImageSize(100, 10, 32);
        return SmallPicture(context);
    };
    TBudget budget(10'000);
    const TThreadImageMemory memory(&budget);
    EXPECT_EQ(Caught(), "nothing");
    // The 100 × 10 check and the 3 × 2 picture's rows, as a bitmap pads them.
    EXPECT_EQ(budget.Left(), 10'000 - 4000 - 24);
    // The second picture no longer fits: the budget's refusal reaches the caller.
    EXPECT_EQ(Caught(), "nothing");
    EXPECT_EQ(Caught(), "EOutOfResources: over the budget");
}

TEST(FormatModule, ACodecFoundNowhereIsNamedInEveryCall) {
    const TFormatModule<int, ETestFormat> missing("Test", "no-such-codec.so", "VarnelTestCodec", nullptr);
    TMemoryStream stream(std::vector<uint8_t>{1});
    try {
        missing.Read(stream, TDecodeContext::Default());
        FAIL() << "read without a codec";
    } catch (const EInvalidGraphicOperation& error) {
        EXPECT_EQ(error.Message().rfind("Cannot load the Test codec /", 0), 0u) << error.Message();
        EXPECT_NE(error.Message().find("/lib/varnel/no-such-codec.so"), std::string::npos) << error.Message();
    }
}

}  // namespace
}  // namespace varnel
