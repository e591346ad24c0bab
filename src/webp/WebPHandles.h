// Owners of libwebp's handles, so that every exit path, exceptions included, releases them.
#pragma once

#include <memory>

#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace varnel {

struct TWebPDemuxDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct TWebPMuxDeleter {
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};
struct TWebPAnimEncoderDeleter {
    void operator()(WebPAnimEncoder* encoder) const { WebPAnimEncoderDelete(encoder); }
};
struct TWebPIDecoderDeleter {
    void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};
using TWebPDemuxOwner = std::unique_ptr<WebPDemuxer, TWebPDemuxDeleter>;
using TWebPMuxOwner = std::unique_ptr<WebPMux, TWebPMuxDeleter>;
using TWebPAnimEncoderOwner = std::unique_ptr<WebPAnimEncoder, TWebPAnimEncoderDeleter>;
using TWebPIDecoderOwner = std::unique_ptr<WebPIDecoder, TWebPIDecoderDeleter>;

// A picture handed to the encoder; its ARGB or YUV planes are the library's.
struct TWebPPictureOwner {
    WebPPicture Picture;
    bool Ready;
    TWebPPictureOwner() : Ready(WebPPictureInit(&Picture) != 0) {}
    ~TWebPPictureOwner() { WebPPictureFree(&Picture); }
    TWebPPictureOwner(const TWebPPictureOwner&) = delete;
    TWebPPictureOwner& operator=(const TWebPPictureOwner&) = delete;
};

// Bytes the library allocated for its output (a memory writer's or an assembled file's).
struct TWebPMemoryOwner {
    WebPMemoryWriter Writer;
    TWebPMemoryOwner() { WebPMemoryWriterInit(&Writer); }
    ~TWebPMemoryOwner() { WebPMemoryWriterClear(&Writer); }
    TWebPMemoryOwner(const TWebPMemoryOwner&) = delete;
    TWebPMemoryOwner& operator=(const TWebPMemoryOwner&) = delete;
};
struct TWebPDataOwner {
    WebPData Data;
    TWebPDataOwner() { WebPDataInit(&Data); }
    ~TWebPDataOwner() { WebPDataClear(&Data); }
    TWebPDataOwner(const TWebPDataOwner&) = delete;
    TWebPDataOwner& operator=(const TWebPDataOwner&) = delete;
};

}  // namespace varnel
