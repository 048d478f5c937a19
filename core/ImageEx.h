#pragma once
// The 8-bit image used for display, thumbnails and 8-bit files: 24 bits a
// pixel, bytes blue, green, red, rows top first, each row padded to a
// multiple of 4 bytes (the pitch), with a resolution in dots per inch. The
// GUI wraps its rows without copying.

#include "core/Progress.h"
#include "core/RGB16.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

class ProbedImageFile;

// The pixel memory of CImageEx: zeroed by the allocator (calloc, which
// leaves fresh pages from the system as they are), so that a new image is
// black without a pass over it; an image that is decoded into at once
// (a photograph's 72 MB) is written once, not twice.
template <class T> struct ZeroedAllocator
{
    using value_type = T;
    ZeroedAllocator() = default;
    template <class U> ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
    T* allocate(std::size_t n)
    {
        if (void* p = std::calloc(n, sizeof(T)))
            return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    // New elements keep the allocator's zeros; copies are copies.
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U> bool operator==(const ZeroedAllocator<U>&) const noexcept { return true; }
};

// Where a decode of a JPEG or TIFF file puts its pixels (DecodeImageRows):
// told the decoded size and resolution once, then, band after band from
// the top, asked for room for some rows and told when those rows hold
// their pixels (blue, green, red bytes). All calls come on the decoding
// thread.
class IDecodedRows
{
public:
    virtual ~IDecodedRows() = default;
    // The decoded size and resolution; false refuses them and ends the
    // decode.
    virtual bool Begin(int width, int height, float xDpi, float yDpi) = 0;
    // Room for rows [first, first + count), row after row `pitch` bytes
    // apart (at least 3 x width); null ends the decode.
    virtual std::uint8_t* Rows(int first, int count, std::size_t& pitch) = 0;
    // Rows [first, first + count) are written; false ends the decode.
    virtual bool Written(int first, int count) = 0;
    // The memory the image the rows of a width x height decode go into
    // takes beyond what it holds already: 3 bytes a pixel, an 8-bit
    // image's, unless the sink says otherwise. Asked before the decoder
    // takes anything of the picture's size.
    virtual std::uint64_t ImageBytes(int width, int height) const;
    // The image and the decoder's own buffers need more memory than the
    // system can give (ImageFitsInMemory): the decode ends before taking
    // any of it. decoderBytes is what its own buffers need beside the
    // image (ImageBytes), the same at any output scale of the file.
    virtual void NoRoom(std::uint64_t decoderBytes) { static_cast<void>(decoderBytes); }
    // The decode of a multi-scan file whose coefficients are large waits
    // for another such decode to give its turn up (one such buffer is held
    // at a time): told before it waits; when its turn comes it asks for its
    // memory again.
    virtual void WaitsForTurn() {}
};

// Whether `bytes` more memory can be had now without the system taking it
// from anyone (platform::AvailableMemoryBytes; a system that cannot be
// asked is taken to have it, one with no room has none to give). Every
// image file's load asks it before it takes anything of the picture's full
// size: the working or decoded image plus the decoder's own buffers. A
// file that does not fit is refused, never left to the kernel's
// out-of-memory killer.
bool ImageFitsInMemory(std::uint64_t bytes);

// Decodes a JPEG or TIFF file into `rows`, as CImageEx::Load does into an
// image (core/ImageExCodec.cpp): false when the file cannot be decoded,
// its data ends early, progress asks to stop or `rows` ends the decode.
bool DecodeImageRows(const std::string& path, IDecodedRows& rows, int maxSide = 0,
                     Progress progress = {});
bool DecodeImageRows(ProbedImageFile&& file, IDecodedRows& rows, int maxSide = 0,
                     Progress progress = {});

class CImageEx
{
public:
    CImageEx() = default;
    virtual ~CImageEx() = default;

    // A w x h image of black pixels; false (and an empty image) for sizes
    // that are not positive or that do not fit in memory.
    bool Create(int width, int height);
    void Destroy();
    // Reads a JPEG or TIFF file (core/ImageExCodec.cpp); false leaves the
    // image empty. maxSide > 0 lets a JPEG decode reduced (1/2, 1/4, 1/8)
    // while its longer side stays at least maxSide. progress hears the
    // share (0..1) of the decode done, rising, on the decoding thread: the
    // rows made, and for a progressive JPEG first the share of the file
    // read (it is read whole before the first row). A false answer ends
    // the decode, which then fails. *noRoom (when given) tells whether it
    // failed because the picture and the decoder's buffers cannot fit in
    // memory (ImageFitsInMemory): then what the decoder's own buffers need
    // beside the picture (IDecodedRows::NoRoom), else 0.
    bool Load(const std::string& path, int maxSide = 0, Progress progress = {},
              std::uint64_t* noRoom = nullptr);
    // The same from a file the probe left open (ProbeImageFile with keep):
    // nothing is opened or parsed again. The file is closed afterwards.
    bool Load(ProbedImageFile&& file, int maxSide = 0, Progress progress = {});
    // The picture at its smallest reduced size (1/8 for a JPEG) as soon as
    // the file tells it: a progressive JPEG is read only as far as the
    // first scans that give every component its DC coefficients (the mean
    // of each 8 x 8 block: all that 1/8 shows), not whole; anything else
    // as Load(path, 1). A file cut after those scans still gives its look.
    // *noRoom as for Load.
    bool LoadEarlyLook(const std::string& path, std::uint64_t* noRoom = nullptr);

    bool IsNull() const { return m_width <= 0 || m_height <= 0; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetPitch() const { return m_pitch; }
    int GetBPP() const { return 24; }

    std::uint8_t* GetBits() { return m_bits.data(); }
    const std::uint8_t* GetBits() const { return m_bits.data(); }
    // The first byte (blue) of pixel (x, y); unchecked.
    std::uint8_t* GetPixelAddress(int x, int y)
    {
        return m_bits.data() + static_cast<std::size_t>(y) * m_pitch + static_cast<std::size_t>(x) * 3;
    }
    const std::uint8_t* GetPixelAddress(int x, int y) const
    {
        return m_bits.data() + static_cast<std::size_t>(y) * m_pitch + static_cast<std::size_t>(x) * 3;
    }

    float GetXDpi() const { return m_xDpi; }
    float GetYDpi() const { return m_yDpi; }
    void SetResolution(float xDpi, float yDpi)
    {
        m_xDpi = xDpi;
        m_yDpi = yDpi;
    }

private:
    int m_width = 0;
    int m_height = 0;
    int m_pitch = 0;
    float m_xDpi = 96.0f;
    float m_yDpi = 96.0f;
    std::vector<std::uint8_t, ZeroedAllocator<std::uint8_t>> m_bits;
};

// count pixels into row `row` from column `column`: blue, green, red bytes
// are the high bytes of B, G, R.
void CopyRGB16ToDIBLine(CImageEx& image, const RGB16* pixels, int count, int row, int column);
// count pixels from row `row`, column `column`: each byte v becomes v * 257.
void CopyDIBLineToRGB16(int count, const CImageEx& image, RGB16* pixels, int row, int column);
// The same for count pixels of blue, green, red bytes anywhere.
void WidenBgrLine(const std::uint8_t* bgr, RGB16* pixels, std::size_t count);
// Every pixel set to the high bytes of colour.
void FillDIB(CImageEx& image, const RGB16& colour);
// The whole of target filled from the whole of source, each pixel from the
// nearest one (NearestIndex on each axis). Nothing when either is empty.
void StretchDIB(const CImageEx& source, CImageEx& target);

// Nearest-neighbour position among `from` source positions of position i
// of `to` destination positions: i * from / to, in 64 bits.
inline int NearestIndex(int i, int from, int to)
{
    return static_cast<int>(static_cast<std::int64_t>(i) * from / to);
}
