// VelmoraLib public interface: the one header a host includes.
//
// The library is an in-process component with one creatable class. A host gets
// the class factory from DllGetClassObject(CLSID_Velmora, IID_IClassFactory, ...),
// creates the object with IID_IVelmora and drives it through IVelmora. All
// operations answer an HRESULT and never throw.
//
// On Windows the COM base types come from the platform's own headers, so this
// header sits beside <windows.h>. Elsewhere it defines binary-compatible
// equivalents of its own.
//
// The header also compiles as C (C99). A C host sees each interface as the
// platform's COM headers show it to C: a struct whose first member lpVtbl
// points to a table of function pointers, one per slot in slot order, each
// taking the interface pointer first:
//   velmora->lpVtbl->Analyze(velmora);
// GUIDs are then passed by address (REFIID is const IID*).
#ifndef VELMORA_VELMORA_H
#define VELMORA_VELMORA_H

#include <stddef.h>
#include <stdint.h>

// The header's GUIDs: one constant per program (C++17 inline variables),
// or in C a constant per translation unit that goes unused without a warning.
#ifdef __cplusplus
#define VELMORA_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#elif defined(__GNUC__)
#define VELMORA_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  static const GUID name __attribute__((unused)) = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#else
#define VELMORA_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  static const GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#endif

#if defined(_WIN32)
#include <unknwn.h>
#define VELMORA_CALL STDMETHODCALLTYPE
typedef WCHAR VelmoraWChar;
#define VELMORA_ENTRY_CALL STDAPICALLTYPE
#else
// COM base types for hosts that are not on Windows.
typedef int32_t HRESULT;
typedef uint32_t ULONG;
typedef int32_t BOOL;

typedef struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
#ifdef __cplusplus
typedef const GUID& REFIID;
typedef const GUID& REFCLSID;
#else
typedef const GUID* REFIID;
typedef const GUID* REFCLSID;
#endif

#define VELMORA_CALL
#define VELMORA_ENTRY_CALL

#ifndef S_OK
#define S_OK ((HRESULT)0x00000000L)
#define S_FALSE ((HRESULT)0x00000001L)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_ABORT ((HRESULT)0x80004004L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
#endif

#ifdef __cplusplus
struct IUnknown {
  virtual HRESULT VELMORA_CALL QueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG VELMORA_CALL AddRef() = 0;
  virtual ULONG VELMORA_CALL Release() = 0;
};

struct IClassFactory : public IUnknown {
  virtual HRESULT VELMORA_CALL CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
  virtual HRESULT VELMORA_CALL LockServer(BOOL lock) = 0;
};
#else
typedef struct IUnknown IUnknown;
typedef struct IUnknownVtbl {
  HRESULT(VELMORA_CALL* QueryInterface)(IUnknown* self, REFIID iid, void** out);
  ULONG(VELMORA_CALL* AddRef)(IUnknown* self);
  ULONG(VELMORA_CALL* Release)(IUnknown* self);
} IUnknownVtbl;
struct IUnknown {
  const IUnknownVtbl* lpVtbl;
};

typedef struct IClassFactory IClassFactory;
typedef struct IClassFactoryVtbl {
  HRESULT(VELMORA_CALL* QueryInterface)(IClassFactory* self, REFIID iid, void** out);
  ULONG(VELMORA_CALL* AddRef)(IClassFactory* self);
  ULONG(VELMORA_CALL* Release)(IClassFactory* self);
  HRESULT(VELMORA_CALL* CreateInstance)
  (IClassFactory* self, IUnknown* outer, REFIID iid, void** out);
  HRESULT(VELMORA_CALL* LockServer)(IClassFactory* self, BOOL lock);
} IClassFactoryVtbl;
struct IClassFactory {
  const IClassFactoryVtbl* lpVtbl;
};
#endif

// {00000000-0000-0000-C000-000000000046}
VELMORA_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
             0x46);
// {00000001-0000-0000-C000-000000000046}
VELMORA_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
             0x00, 0x46);

// Wide strings are 16-bit code units, as in the COM binary convention.
#ifdef __cplusplus
typedef char16_t VelmoraWChar;
#else
typedef uint16_t VelmoraWChar;
#endif
#endif

// Result codes of the library's own (severity and customer bits set).
#define E_VELMORA_NOSYNC ((HRESULT)0xA0000003L)
#define E_VELMORA_INCOMPLETE ((HRESULT)0xA0000004L)
#define E_VELMORA_TIMEOUT ((HRESULT)0xA0000005L)

// Positive results of GetNextSubtitle: the OR of these flags.
#define VELMORA_END_OF_DISPLAY_SET 1
#define VELMORA_OBJECT_PROCESSED 2
#define VELMORA_PAGE_UNCHANGED 4
#define VELMORA_PAGE_CHANGED 8
#define VELMORA_NOT_SUBTITLE_DATA 16

// {6B1F3C2A-8D4E-4A57-9E21-5C0D7A3B9F10}
VELMORA_GUID(CLSID_Velmora, 0x6B1F3C2A, 0x8D4E, 0x4A57, 0x9E, 0x21, 0x5C, 0x0D, 0x7A, 0x3B, 0x9F,
             0x10);
// {A4E27D61-35C9-4F08-B6D2-1E8F40C57A93}
VELMORA_GUID(IID_IVelmora, 0xA4E27D61, 0x35C9, 0x4F08, 0xB6, 0xD2, 0x1E, 0x8F, 0x40, 0xC5, 0x7A,
             0x93);

// Records filled by the stream queries. Layouts are part of the binary
// interface: little-endian, offsets as asserted below.
typedef struct VelmoraStreamInfo {
  uint16_t streamType;
  uint16_t pid;
  uint32_t wanted;   // 1 when the library analyses this stream type
  char language[4];  // ISO 639 code and a NUL, or all zero
  uint32_t subtitlingCount;
  uint32_t teletextCount;
  uint16_t pcrPid;
  uint16_t reserved;   // not written
  uint32_t syncFound;  // 1 when an analyser found its header sync
} VelmoraStreamInfo;

typedef struct VelmoraSubtitlingInfo {
  char language[4];
  uint16_t subtitlingType;
  uint16_t compositionPageId;
  uint16_t ancillaryPageId;
} VelmoraSubtitlingInfo;

typedef struct VelmoraTeletextInfo {
  char language[4];
  uint16_t teletextType;
  uint8_t magazine;
  uint8_t page;
} VelmoraTeletextInfo;

typedef struct VelmoraVideoInfo {
  int32_t width;
  int32_t height;
  int32_t aspectX;
  int32_t aspectY;
  uint8_t activeFormat;
  uint8_t reserved1[7];  // not written
  // Duration of one field in units of 100 ns, as a fraction.
  int64_t fieldDurationNum;
  int64_t fieldDurationDen;
  int32_t profile;
  int32_t level;
  int32_t bitRate;  // kbit/s
  int16_t scanType;
  uint8_t reserved2[2];  // not written
} VelmoraVideoInfo;

// AC-3, E-AC-3 and DTS count their full-bandwidth channels (5.1 gives 5);
// AAC gives its channel configuration and twice the signalled sample rate,
// and layer 0, also when it comes in ADTS frames under stream type 0x03/0x04.
typedef struct VelmoraAudioInfo {
  int16_t channels;
  int16_t layer;
  int16_t version;
  uint8_t reserved[2];  // not written
  int32_t sampleRate;   // Hz
  int32_t bitRate;      // kbit/s
} VelmoraAudioInfo;

#ifdef __cplusplus
static_assert(sizeof(VelmoraStreamInfo) == 28, "VelmoraStreamInfo layout");
static_assert(offsetof(VelmoraStreamInfo, pid) == 2, "VelmoraStreamInfo layout");
static_assert(offsetof(VelmoraStreamInfo, wanted) == 4, "VelmoraStreamInfo layout");
static_assert(offsetof(VelmoraStreamInfo, language) == 8, "VelmoraStreamInfo layout");
static_assert(offsetof(VelmoraStreamInfo, subtitlingCount) == 12, "VelmoraStreamInfo layout");
static_assert(offsetof(VelmoraStreamInfo, teletextCount) == 16, "VelmoraStreamInfo layout");
static_assert(offsetof(VelmoraStreamInfo, pcrPid) == 20, "VelmoraStreamInfo layout");
static_assert(offsetof(VelmoraStreamInfo, syncFound) == 24, "VelmoraStreamInfo layout");

static_assert(sizeof(VelmoraSubtitlingInfo) == 10, "VelmoraSubtitlingInfo layout");
static_assert(offsetof(VelmoraSubtitlingInfo, subtitlingType) == 4, "VelmoraSubtitlingInfo layout");
static_assert(offsetof(VelmoraSubtitlingInfo, compositionPageId) == 6,
              "VelmoraSubtitlingInfo layout");
static_assert(offsetof(VelmoraSubtitlingInfo, ancillaryPageId) == 8,
              "VelmoraSubtitlingInfo layout");

static_assert(sizeof(VelmoraTeletextInfo) == 8, "VelmoraTeletextInfo layout");
static_assert(offsetof(VelmoraTeletextInfo, teletextType) == 4, "VelmoraTeletextInfo layout");
static_assert(offsetof(VelmoraTeletextInfo, magazine) == 6, "VelmoraTeletextInfo layout");
static_assert(offsetof(VelmoraTeletextInfo, page) == 7, "VelmoraTeletextInfo layout");

static_assert(sizeof(VelmoraVideoInfo) == 56, "VelmoraVideoInfo layout");
static_assert(offsetof(VelmoraVideoInfo, activeFormat) == 16, "VelmoraVideoInfo layout");
static_assert(offsetof(VelmoraVideoInfo, fieldDurationNum) == 24, "VelmoraVideoInfo layout");
static_assert(offsetof(VelmoraVideoInfo, fieldDurationDen) == 32, "VelmoraVideoInfo layout");
static_assert(offsetof(VelmoraVideoInfo, profile) == 40, "VelmoraVideoInfo layout");
static_assert(offsetof(VelmoraVideoInfo, level) == 44, "VelmoraVideoInfo layout");
static_assert(offsetof(VelmoraVideoInfo, bitRate) == 48, "VelmoraVideoInfo layout");
static_assert(offsetof(VelmoraVideoInfo, scanType) == 52, "VelmoraVideoInfo layout");

static_assert(sizeof(VelmoraAudioInfo) == 16, "VelmoraAudioInfo layout");
static_assert(offsetof(VelmoraAudioInfo, layer) == 2, "VelmoraAudioInfo layout");
static_assert(offsetof(VelmoraAudioInfo, version) == 4, "VelmoraAudioInfo layout");
static_assert(offsetof(VelmoraAudioInfo, sampleRate) == 8, "VelmoraAudioInfo layout");
static_assert(offsetof(VelmoraAudioInfo, bitRate) == 12, "VelmoraAudioInfo layout");
#endif

// The interface of the library's object. Slots 3 to 22 in this order.
#ifdef __cplusplus
struct IVelmora : public IUnknown {
  // File source and analysis.
  virtual HRESULT VELMORA_CALL OpenFile(const VelmoraWChar* path) = 0;
  // Network sources. Addresses are IPv4 in network byte order; the port is in
  // host byte order; interfaceIndex is -1 for none.
  virtual HRESULT VELMORA_CALL SetMulticastSource(uint32_t groupAddress, uint32_t interfaceAddress,
                                                  int32_t interfaceIndex, uint32_t port) = 0;
  virtual HRESULT VELMORA_CALL SetHttpSource(const char* host, const char* service,
                                             const char* authorization, const char* path,
                                             const char* query) = 0;
  virtual HRESULT VELMORA_CALL Stop() = 0;
  // S_OK, or E_VELMORA_INCOMPLETE with a partial catalogue (a file's data
  // limit, or a network analysis not finished 5 s after its first data);
  // on a network source E_VELMORA_TIMEOUT while the analysis runs: call
  // again.
  virtual HRESULT VELMORA_CALL Analyze() = 0;

  // Subtitle retrieval. Answers the segment flags (>= 0) of one decoded PES
  // packet, E_FAIL at the end of a file, or E_VELMORA_TIMEOUT. The canvas is
  // BGRA (0xAARRGGBB little-endian), rows top first, stride width * 4, owned
  // by the library until the next call that decodes data for the same stream.
  // presentationTimeMs is on the program's time line, from its first PCR: a
  // PCR below the last one counts as a 33-bit wrap only when the step forward
  // modulo 2^33 is at most 10 s; other steps back, steps forward over 10 s and
  // PCRs with the discontinuity_indicator hold the time line still. Of the
  // PTS + k * 2^33 the one nearest the clock counts; a PTS more than 60 s
  // from the clock is damaged and the clock stands in. pts and clock stay raw.
  virtual HRESULT VELMORA_CALL GetNextSubtitle(uint32_t* pid, uint32_t reserved1,
                                               uint32_t reserved2, int64_t* presentationTimeMs,
                                               int64_t* pts, int64_t* clock, uint8_t* pageTimeout,
                                               uint8_t** canvas, int32_t* width, int32_t* height,
                                               int32_t* progress) = 0;
  virtual HRESULT VELMORA_CALL Rewind() = 0;
  virtual HRESULT VELMORA_CALL SelectSubtitleStream(uint32_t pid, uint32_t hostValue,
                                                    uint32_t greyscale, uint32_t contrast,
                                                    uint32_t contrastLevel,
                                                    uint32_t trackDrawnArea) = 0;

  // Stream information queries. Indices out of range answer E_FAIL and write
  // nothing.
  virtual HRESULT VELMORA_CALL GetStreamInfo(uint32_t programIndex, uint32_t streamIndex,
                                             VelmoraStreamInfo* info) = 0;
  virtual HRESULT VELMORA_CALL GetProgramCount(uint32_t* count) = 0;
  virtual HRESULT VELMORA_CALL GetStreamCount(uint32_t programIndex, uint32_t* count) = 0;
  virtual HRESULT VELMORA_CALL GetSubtitlingEntry(uint32_t programIndex, uint32_t streamIndex,
                                                  uint32_t entryIndex,
                                                  VelmoraSubtitlingInfo* info) = 0;
  virtual HRESULT VELMORA_CALL GetTeletextEntry(uint32_t programIndex, uint32_t streamIndex,
                                                uint32_t entryIndex, VelmoraTeletextInfo* info) = 0;
  virtual HRESULT VELMORA_CALL GetVideoInfo(uint32_t programIndex, uint32_t streamIndex,
                                            VelmoraVideoInfo* info) = 0;
  virtual HRESULT VELMORA_CALL GetAudioInfo(uint32_t programIndex, uint32_t streamIndex,
                                            VelmoraAudioInfo* info) = 0;
  virtual HRESULT VELMORA_CALL GetProgramInfo(uint32_t programIndex, uint16_t* programNumber,
                                              uint16_t* pmtPid) = 0;
  virtual HRESULT VELMORA_CALL GetStreamPid(uint32_t programIndex, uint32_t streamIndex,
                                            uint16_t* pid, uint32_t* streamType) = 0;
  virtual HRESULT VELMORA_CALL GetServiceCount(uint32_t* count) = 0;
  // providerName and serviceName receive 255 bytes each, NUL-padded.
  virtual HRESULT VELMORA_CALL GetServiceInfo(uint32_t serviceIndex, char* providerName,
                                              char* serviceName, uint16_t* serviceId) = 0;
  virtual HRESULT VELMORA_CALL GetProgramClock(uint32_t programIndex, int64_t* lastPcr) = 0;
};
#endif

// {3D9B5E04-7C21-4E6A-A8F3-92B4D06E1C57}
VELMORA_GUID(IID_IVelmora2, 0x3D9B5E04, 0x7C21, 0x4E6A, 0xA8, 0xF3, 0x92, 0xB4, 0xD0, 0x6E, 0x1C,
             0x57);

// Tables named in VelmoraAnalysisStatus, as bits.
#define VELMORA_TABLE_PAT 1
#define VELMORA_TABLE_PMT 2
#define VELMORA_TABLE_SDT 4

// How far the analysis could trust the tables it read.
typedef struct VelmoraAnalysisStatus {
  uint32_t crcFailures;      // PSI sections whose CRC_32 failed
  uint32_t uncheckedTables;  // VELMORA_TABLE_* taken although no copy passed its CRC_32
  uint32_t repairedTables;   // VELMORA_TABLE_* rebuilt from damaged copies by majority
  uint32_t reserved;         // zero
} VelmoraAnalysisStatus;

// A rectangle of canvas pixels: columns left to right - 1, rows top to
// bottom - 1. Empty when right <= left or bottom <= top.
typedef struct VelmoraRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} VelmoraRect;

#ifdef __cplusplus
static_assert(sizeof(VelmoraAnalysisStatus) == 16, "VelmoraAnalysisStatus layout");
static_assert(sizeof(VelmoraRect) == 16, "VelmoraRect layout");
#endif

// The second interface of the same object, reached by QueryInterface with
// IID_IVelmora2. It extends IVelmora: its first 23 slots are IVelmora's, so a
// host holding IVelmora2 needs no second pointer.
#ifdef __cplusplus
struct IVelmora2 : public IVelmora {
  // What the last Analyze found about the tables' integrity.
  virtual HRESULT VELMORA_CALL GetAnalysisStatus(VelmoraAnalysisStatus* status) = 0;
  // Where players start the program: the earliest PTS among the first PES
  // packets of its audio and video streams, read during Analyze (90 kHz, as
  // coded), and the same instant in milliseconds on the time line of
  // GetNextSubtitle's presentationTimeMs, which may be negative. A player
  // shows a subtitle at presentationTimeMs - startMs. Answers E_FAIL for a
  // program index out of range or a program without a time-stamped audio or
  // video stream, S_FALSE (startPts written, startMs not) on a live source
  // before GetNextSubtitle has read a PCR of the program.
  virtual HRESULT VELMORA_CALL GetProgramStart(uint32_t programIndex, int64_t* startPts,
                                               int64_t* startMs) = 0;
  // SelectSubtitleStream for one subtitling entry of the PID, that is, one
  // pair of composition and ancillary page: entry 0 is what
  // SelectSubtitleStream selects. Selecting another entry of a PID already
  // selected switches it to that entry and clears what its decoder held.
  // E_INVALIDARG for an entry index not below the PID's number of entries.
  virtual HRESULT VELMORA_CALL SelectSubtitleEntry(uint32_t pid, uint32_t entryIndex,
                                                   uint32_t hostValue, uint32_t greyscale,
                                                   uint32_t contrast, uint32_t contrastLevel,
                                                   uint32_t trackDrawnArea) = 0;
  // Where the PID's canvas can hold visible pixels: every pixel outside area
  // has alpha 0. It covers all that was painted since the canvas was last
  // wholly transparent, so it may hold transparent pixels too, and it is
  // empty when nothing is visible. Valid for the canvas GetNextSubtitle last
  // handed out for the PID; a host crops by scanning only this rectangle.
  // E_FAIL for a PID not selected.
  virtual HRESULT VELMORA_CALL GetVisibleArea(uint32_t pid, VelmoraRect* area) = 0;
};
#else
// The C view of both interfaces, each a table of its slots in slot order:
// IVelmora2's table begins with IVelmora's 23.
#define VELMORA_IVELMORA_SLOTS(Self)                                                           \
  HRESULT(VELMORA_CALL* QueryInterface)(Self * self, REFIID iid, void** out);                  \
  ULONG(VELMORA_CALL* AddRef)(Self * self);                                                    \
  ULONG(VELMORA_CALL* Release)(Self * self);                                                   \
  HRESULT(VELMORA_CALL* OpenFile)(Self * self, const VelmoraWChar* path);                      \
  HRESULT(VELMORA_CALL* SetMulticastSource)                                                    \
  (Self * self, uint32_t groupAddress, uint32_t interfaceAddress, int32_t interfaceIndex,      \
   uint32_t port);                                                                             \
  HRESULT(VELMORA_CALL* SetHttpSource)                                                         \
  (Self * self, const char* host, const char* service, const char* authorization,              \
   const char* path, const char* query);                                                       \
  HRESULT(VELMORA_CALL* Stop)(Self * self);                                                    \
  HRESULT(VELMORA_CALL* Analyze)(Self * self);                                                 \
  HRESULT(VELMORA_CALL* GetNextSubtitle)                                                       \
  (Self * self, uint32_t * pid, uint32_t reserved1, uint32_t reserved2,                        \
   int64_t * presentationTimeMs, int64_t * pts, int64_t * clock, uint8_t * pageTimeout,        \
   uint8_t * *canvas, int32_t * width, int32_t * height, int32_t * progress);                  \
  HRESULT(VELMORA_CALL* Rewind)(Self * self);                                                  \
  HRESULT(VELMORA_CALL* SelectSubtitleStream)                                                  \
  (Self * self, uint32_t pid, uint32_t hostValue, uint32_t greyscale, uint32_t contrast,       \
   uint32_t contrastLevel, uint32_t trackDrawnArea);                                           \
  HRESULT(VELMORA_CALL* GetStreamInfo)                                                         \
  (Self * self, uint32_t programIndex, uint32_t streamIndex, VelmoraStreamInfo * info);        \
  HRESULT(VELMORA_CALL* GetProgramCount)(Self * self, uint32_t * count);                       \
  HRESULT(VELMORA_CALL* GetStreamCount)(Self * self, uint32_t programIndex, uint32_t * count); \
  HRESULT(VELMORA_CALL* GetSubtitlingEntry)                                                    \
  (Self * self, uint32_t programIndex, uint32_t streamIndex, uint32_t entryIndex,              \
   VelmoraSubtitlingInfo * info);                                                              \
  HRESULT(VELMORA_CALL* GetTeletextEntry)                                                      \
  (Self * self, uint32_t programIndex, uint32_t streamIndex, uint32_t entryIndex,              \
   VelmoraTeletextInfo * info);                                                                \
  HRESULT(VELMORA_CALL* GetVideoInfo)                                                          \
  (Self * self, uint32_t programIndex, uint32_t streamIndex, VelmoraVideoInfo * info);         \
  HRESULT(VELMORA_CALL* GetAudioInfo)                                                          \
  (Self * self, uint32_t programIndex, uint32_t streamIndex, VelmoraAudioInfo * info);         \
  HRESULT(VELMORA_CALL* GetProgramInfo)                                                        \
  (Self * self, uint32_t programIndex, uint16_t * programNumber, uint16_t * pmtPid);           \
  HRESULT(VELMORA_CALL* GetStreamPid)                                                          \
  (Self * self, uint32_t programIndex, uint32_t streamIndex, uint16_t * pid,                   \
   uint32_t * streamType);                                                                     \
  HRESULT(VELMORA_CALL* GetServiceCount)(Self * self, uint32_t * count);                       \
  HRESULT(VELMORA_CALL* GetServiceInfo)                                                        \
  (Self * self, uint32_t serviceIndex, char* providerName, char* serviceName,                  \
   uint16_t* serviceId);                                                                       \
  HRESULT(VELMORA_CALL* GetProgramClock)(Self * self, uint32_t programIndex, int64_t * lastPcr);

typedef struct IVelmora IVelmora;
typedef struct IVelmoraVtbl {
  VELMORA_IVELMORA_SLOTS(IVelmora)
} IVelmoraVtbl;
struct IVelmora {
  const IVelmoraVtbl* lpVtbl;
};

typedef struct IVelmora2 IVelmora2;
typedef struct IVelmora2Vtbl {
  VELMORA_IVELMORA_SLOTS(IVelmora2)
  HRESULT(VELMORA_CALL* GetAnalysisStatus)(IVelmora2* self, VelmoraAnalysisStatus* status);
  HRESULT(VELMORA_CALL* GetProgramStart)
  (IVelmora2* self, uint32_t programIndex, int64_t* startPts, int64_t* startMs);
  HRESULT(VELMORA_CALL* SelectSubtitleEntry)
  (IVelmora2* self, uint32_t pid, uint32_t entryIndex, uint32_t hostValue, uint32_t greyscale,
   uint32_t contrast, uint32_t contrastLevel, uint32_t trackDrawnArea);
  HRESULT(VELMORA_CALL* GetVisibleArea)(IVelmora2* self, uint32_t pid, VelmoraRect* area);
} IVelmora2Vtbl;
struct IVelmora2 {
  const IVelmora2Vtbl* lpVtbl;
};
#endif

// {C5A8E217-4B90-4D3F-8E6C-0F1B2A7D9E34}
VELMORA_GUID(IID_IVelmora3, 0xC5A8E217, 0x4B90, 0x4D3F, 0x8E, 0x6C, 0x0F, 0x1B, 0x2A, 0x7D, 0x9E,
             0x34);
// {1E6D0B93-A2C4-4F81-B7E5-63D9C8F04A2B}
VELMORA_GUID(IID_IVelmoraStream, 0x1E6D0B93, 0xA2C4, 0x4F81, 0xB7, 0xE5, 0x63, 0xD9, 0xC8, 0xF0,
             0x4A, 0x2B);

// IVelmoraStream::Read: bytes that do not follow the ones read before (the
// host lost some); a success code.
#define VELMORA_S_GAP ((HRESULT)0x00000002L)

// What retrieval met on one PID since the source was chosen (or the last
// Rewind). Every count is of transport packets of the PID, except syncLosses:
// the times the packet framing was lost and found again just before a packet
// of the PID.
typedef struct VelmoraPidCounters {
  uint32_t pid;
  uint32_t reserved;          // zero
  uint64_t packets;           // packets read
  uint64_t continuityErrors;  // continuity_counter jumps (ISO/IEC 13818-1 2.4.3.3)
  uint64_t transportErrors;   // transport_error_indicator set
  uint64_t scrambledPackets;  // transport_scrambling_control not 00
  uint64_t syncLosses;
} VelmoraPidCounters;

#ifdef __cplusplus
static_assert(sizeof(VelmoraPidCounters) == 48, "VelmoraPidCounters layout");
static_assert(offsetof(VelmoraPidCounters, packets) == 8, "VelmoraPidCounters layout");
static_assert(offsetof(VelmoraPidCounters, syncLosses) == 40, "VelmoraPidCounters layout");
#endif

// A byte stream of the host's (a pipe, a transport of its own), read by the
// library through SetHostStream. Slot 3 after IUnknown's.
#ifdef __cplusplus
struct IVelmoraStream : public IUnknown {
  // Copies up to size bytes into buffer and sets *read to their count.
  // Answers S_OK (*read > 0: bytes that follow the last ones), VELMORA_S_GAP
  // (*read > 0: bytes after a loss), S_FALSE (*read 0: the stream has ended),
  // E_VELMORA_TIMEOUT (*read 0: nothing yet; the library asks again later);
  // any other failure ends the stream. The library calls it from the thread
  // that called Analyze or GetNextSubtitle, one call at a time; it may block.
  virtual HRESULT VELMORA_CALL Read(void* buffer, uint32_t size, uint32_t* read) = 0;
};
#else
typedef struct IVelmoraStream IVelmoraStream;
typedef struct IVelmoraStreamVtbl {
  HRESULT(VELMORA_CALL* QueryInterface)(IVelmoraStream* self, REFIID iid, void** out);
  ULONG(VELMORA_CALL* AddRef)(IVelmoraStream* self);
  ULONG(VELMORA_CALL* Release)(IVelmoraStream* self);
  HRESULT(VELMORA_CALL* Read)(IVelmoraStream* self, void* buffer, uint32_t size, uint32_t* read);
} IVelmoraStreamVtbl;
struct IVelmoraStream {
  const IVelmoraStreamVtbl* lpVtbl;
};
#endif

// The third interface of the same object, reached by QueryInterface with
// IID_IVelmora3. It extends IVelmora2: its first 27 slots are IVelmora2's.
#ifdef __cplusplus
struct IVelmora3 : public IVelmora2 {
  // Slot 27. Makes the host's stream the source, in a session of its own, as
  // OpenFile does with a file: Analyze reads it until the catalogue is
  // complete (keeping what it read), and GetNextSubtitle then reads the
  // stream from its first byte on, so that nothing read by the analysis is
  // lost. The object holds a reference until another source replaces it or
  // the object goes. A host stream cannot be rewound (Rewind does nothing)
  // and has no progress (0). E_POINTER for a null stream.
  virtual HRESULT VELMORA_CALL SetHostStream(IVelmoraStream* stream) = 0;
  // Slot 28. The PIDs retrieval has met, for GetPidCounters.
  virtual HRESULT VELMORA_CALL GetPidCount(uint32_t* count) = 0;
  // Slot 29. The counters of the index-th PID met, in PID order; E_FAIL for
  // an index not below GetPidCount's.
  virtual HRESULT VELMORA_CALL GetPidCounters(uint32_t index, VelmoraPidCounters* counters) = 0;
};
#else
typedef struct IVelmora3 IVelmora3;
typedef struct IVelmora3Vtbl {
  VELMORA_IVELMORA_SLOTS(IVelmora3)
  HRESULT(VELMORA_CALL* GetAnalysisStatus)(IVelmora3* self, VelmoraAnalysisStatus* status);
  HRESULT(VELMORA_CALL* GetProgramStart)
  (IVelmora3* self, uint32_t programIndex, int64_t* startPts, int64_t* startMs);
  HRESULT(VELMORA_CALL* SelectSubtitleEntry)
  (IVelmora3* self, uint32_t pid, uint32_t entryIndex, uint32_t hostValue, uint32_t greyscale,
   uint32_t contrast, uint32_t contrastLevel, uint32_t trackDrawnArea);
  HRESULT(VELMORA_CALL* GetVisibleArea)(IVelmora3* self, uint32_t pid, VelmoraRect* area);
  HRESULT(VELMORA_CALL* SetHostStream)(IVelmora3* self, IVelmoraStream* stream);
  HRESULT(VELMORA_CALL* GetPidCount)(IVelmora3* self, uint32_t* count);
  HRESULT(VELMORA_CALL* GetPidCounters)
  (IVelmora3* self, uint32_t index, VelmoraPidCounters* counters);
} IVelmora3Vtbl;
struct IVelmora3 {
  const IVelmora3Vtbl* lpVtbl;
};
#endif

// {8F2C6A1D-E473-4B05-9D8A-2B71C4E0F5A6}
VELMORA_GUID(IID_IVelmora4, 0x8F2C6A1D, 0xE473, 0x4B05, 0x9D, 0x8A, 0x2B, 0x71, 0xC4, 0xE0, 0xF5,
             0xA6);

// A positive result of GetNextSubtitle once teletext pages are selected
// (IVelmora4::SelectTeletextPage): cues of the selected pages wait for
// GetTeletextCue. *pid is the teletext PID, *presentationTimeMs and *pts
// those of the first cue waiting, *canvas null, *width and *height 0. It
// comes once as cues begin to wait; retrieval goes on when the host calls
// again without taking them (the cues then wait, up to 16 per PID).
#define VELMORA_TELETEXT_CUE 32

// SelectTeletextPage's page for every subtitle page of the PID whose number
// has decimal digits (one with A-F cannot be keyed in by a viewer).
#define VELMORA_TELETEXT_ALL_PAGES 0xFFFFFFFFu

// VelmoraTeletextPage::origin, as bits.
#define VELMORA_TELETEXT_ANNOUNCED 1  // named by the PMT's teletext descriptor
#define VELMORA_TELETEXT_FOUND 2      // met in the data with C6 (subtitle) set

// A teletext subtitle page of a PID. page is the magazine and page number
// as shown: 0x888 is page 888, 0x100 page 100 (magazine 1 to 8).
typedef struct VelmoraTeletextPage {
  uint32_t pid;
  uint16_t page;
  uint8_t teletextType;  // the descriptor's (2 subtitle, 5 for the hearing impaired), 0 if none
  uint8_t origin;        // VELMORA_TELETEXT_* bits
  char language[4];      // the descriptor's ISO 639 code, else the character set's; NUL-padded
  uint32_t selected;     // 1 when SelectTeletextPage chose it
  uint32_t cueCount;     // cues of the page retrieval has ended so far
  int64_t firstFoundMs;  // where the data first showed it (ms, program time line); -1 if never
} VelmoraTeletextPage;

// One span of a cue's text: the UTF-16 units text[offset] to
// text[offset + length - 1] of its VelmoraTeletextCue, on one row (1 to 24,
// top first) from column 0 to 39, in one of the 8 colours of EN 300 706
// 12.2 (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan,
// 7 white).
typedef struct VelmoraTeletextSpan {
  uint16_t offset;
  uint16_t length;
  uint8_t row;
  uint8_t column;
  uint8_t foreground;
  uint8_t background;
  uint8_t doubleHeight;  // 1 when the row is shown twice as tall
  uint8_t reserved[3];   // zero
} VelmoraTeletextSpan;

#define VELMORA_TELETEXT_MAX_SPANS 96
#define VELMORA_TELETEXT_MAX_UNITS 1280

// One cue of a teletext subtitle page: shown from startMs to endMs on the
// program's time line (that of GetNextSubtitle's presentationTimeMs).
typedef struct VelmoraTeletextCue {
  uint32_t pid;
  uint16_t page;     // as in VelmoraTeletextPage
  uint16_t subcode;  // the page's subcode (subpages)
  int64_t startMs;
  int64_t endMs;
  int64_t pts;  // of the PES that completed the page; -1 when it had none
  uint32_t spanCount;
  uint32_t textLength;   // UTF-16 units in text, not terminated
  uint32_t truncated;    // 1 when the page held more text than the cue
  uint32_t designation;  // 7-bit character set code in effect (EN 300 706 Table 32)
  VelmoraTeletextSpan spans[VELMORA_TELETEXT_MAX_SPANS];
  VelmoraWChar text[VELMORA_TELETEXT_MAX_UNITS];
} VelmoraTeletextCue;

#ifdef __cplusplus
static_assert(sizeof(VelmoraTeletextPage) == 32, "VelmoraTeletextPage layout");
static_assert(offsetof(VelmoraTeletextPage, page) == 4, "VelmoraTeletextPage layout");
static_assert(offsetof(VelmoraTeletextPage, teletextType) == 6, "VelmoraTeletextPage layout");
static_assert(offsetof(VelmoraTeletextPage, origin) == 7, "VelmoraTeletextPage layout");
static_assert(offsetof(VelmoraTeletextPage, language) == 8, "VelmoraTeletextPage layout");
static_assert(offsetof(VelmoraTeletextPage, selected) == 12, "VelmoraTeletextPage layout");
static_assert(offsetof(VelmoraTeletextPage, cueCount) == 16, "VelmoraTeletextPage layout");
static_assert(offsetof(VelmoraTeletextPage, firstFoundMs) == 24, "VelmoraTeletextPage layout");

static_assert(sizeof(VelmoraTeletextSpan) == 12, "VelmoraTeletextSpan layout");
static_assert(offsetof(VelmoraTeletextSpan, row) == 4, "VelmoraTeletextSpan layout");
static_assert(offsetof(VelmoraTeletextSpan, column) == 5, "VelmoraTeletextSpan layout");
static_assert(offsetof(VelmoraTeletextSpan, foreground) == 6, "VelmoraTeletextSpan layout");
static_assert(offsetof(VelmoraTeletextSpan, background) == 7, "VelmoraTeletextSpan layout");
static_assert(offsetof(VelmoraTeletextSpan, doubleHeight) == 8, "VelmoraTeletextSpan layout");

static_assert(sizeof(VelmoraTeletextCue) == 3760, "VelmoraTeletextCue layout");
static_assert(offsetof(VelmoraTeletextCue, page) == 4, "VelmoraTeletextCue layout");
static_assert(offsetof(VelmoraTeletextCue, subcode) == 6, "VelmoraTeletextCue layout");
static_assert(offsetof(VelmoraTeletextCue, startMs) == 8, "VelmoraTeletextCue layout");
static_assert(offsetof(VelmoraTeletextCue, endMs) == 16, "VelmoraTeletextCue layout");
static_assert(offsetof(VelmoraTeletextCue, pts) == 24, "VelmoraTeletextCue layout");
static_assert(offsetof(VelmoraTeletextCue, spanCount) == 32, "VelmoraTeletextCue layout");
static_assert(offsetof(VelmoraTeletextCue, textLength) == 36, "VelmoraTeletextCue layout");
static_assert(offsetof(VelmoraTeletextCue, truncated) == 40, "VelmoraTeletextCue layout");
static_assert(offsetof(VelmoraTeletextCue, designation) == 44, "VelmoraTeletextCue layout");
static_assert(offsetof(VelmoraTeletextCue, spans) == 48, "VelmoraTeletextCue layout");
static_assert(offsetof(VelmoraTeletextCue, text) == 1200, "VelmoraTeletextCue layout");
#endif

// The fourth interface of the same object, reached by QueryInterface with
// IID_IVelmora4: EBU teletext subtitles as text. It extends IVelmora3: its
// first 30 slots are IVelmora3's.
//
// Every PID whose PMT entry has a teletext descriptor (0x56) is read on the
// one retrieval path, selected or not, so that its pages are found:
// - Analyze of a file reads the first 10 s of the teletext PIDs (on the
//   program clock, or their PTS) to find the subtitle pages they carry,
//   then goes back, so GetTeletextPage lists them at once.
// - A network source or the host's stream cannot be read twice: its pages
//   are listed as GetNextSubtitle meets them.
// Times are on the program's time line, as for DVB subtitles: a PES without
// a PTS takes the clock's time. A program that sends no PCR (its PCR_PID is
// 0x1FFF, or 1 s of PTS passes without one) has its teletext placed on a
// time line of its PTS from the first one met. Cues of pages not selected are
// counted (cueCount) and passed over. At the end of the source every cue
// still shown ends there.
#ifdef __cplusplus
struct IVelmora4 : public IVelmora3 {
  // Slot 30. How long a cue stays after its page was last sent, when nothing
  // erases or replaces it; 0 restores the default of 30000 ms.
  virtual HRESULT VELMORA_CALL SetTeletextTimeOut(uint32_t milliseconds) = 0;
  // Slot 31. The teletext subtitle pages known so far (see above): those
  // announced with type 2 or 5, and those found with C6 set whose number has
  // decimal digits.
  virtual HRESULT VELMORA_CALL GetTeletextPageCount(uint32_t* count) = 0;
  // Slot 32. The index-th, in PID order, then page order of discovery;
  // E_FAIL for an index not below GetTeletextPageCount's.
  virtual HRESULT VELMORA_CALL GetTeletextPage(uint32_t index, VelmoraTeletextPage* page) = 0;
  // Slot 33. Selects one page of a teletext PID (page 0x888 for 888), or
  // VELMORA_TELETEXT_ALL_PAGES for all its subtitle pages, for
  // GetTeletextCue. E_INVALIDARG for a PID without teletext descriptor or a
  // page number that is not one (magazine 1 to 8, units and tens 0 to F).
  virtual HRESULT VELMORA_CALL SelectTeletextPage(uint32_t pid, uint32_t page) = 0;
  // Slot 34. The oldest cue of the selected pages that has ended: S_OK with
  // the cue written, S_FALSE when none waits (GetNextSubtitle reads on).
  virtual HRESULT VELMORA_CALL GetTeletextCue(VelmoraTeletextCue* cue) = 0;
};
#else
typedef struct IVelmora4 IVelmora4;
typedef struct IVelmora4Vtbl {
  VELMORA_IVELMORA_SLOTS(IVelmora4)
  HRESULT(VELMORA_CALL* GetAnalysisStatus)(IVelmora4* self, VelmoraAnalysisStatus* status);
  HRESULT(VELMORA_CALL* GetProgramStart)
  (IVelmora4* self, uint32_t programIndex, int64_t* startPts, int64_t* startMs);
  HRESULT(VELMORA_CALL* SelectSubtitleEntry)
  (IVelmora4* self, uint32_t pid, uint32_t entryIndex, uint32_t hostValue, uint32_t greyscale,
   uint32_t contrast, uint32_t contrastLevel, uint32_t trackDrawnArea);
  HRESULT(VELMORA_CALL* GetVisibleArea)(IVelmora4* self, uint32_t pid, VelmoraRect* area);
  HRESULT(VELMORA_CALL* SetHostStream)(IVelmora4* self, IVelmoraStream* stream);
  HRESULT(VELMORA_CALL* GetPidCount)(IVelmora4* self, uint32_t* count);
  HRESULT(VELMORA_CALL* GetPidCounters)
  (IVelmora4* self, uint32_t index, VelmoraPidCounters* counters);
  HRESULT(VELMORA_CALL* SetTeletextTimeOut)(IVelmora4* self, uint32_t milliseconds);
  HRESULT(VELMORA_CALL* GetTeletextPageCount)(IVelmora4* self, uint32_t* count);
  HRESULT(VELMORA_CALL* GetTeletextPage)
  (IVelmora4* self, uint32_t index, VelmoraTeletextPage* page);
  HRESULT(VELMORA_CALL* SelectTeletextPage)(IVelmora4* self, uint32_t pid, uint32_t page);
  HRESULT(VELMORA_CALL* GetTeletextCue)(IVelmora4* self, VelmoraTeletextCue* cue);
} IVelmora4Vtbl;
struct IVelmora4 {
  const IVelmora4Vtbl* lpVtbl;
};
#endif

// {48CB551C-9365-48AE-82E5-8AA61F06289D}
VELMORA_GUID(IID_IVelmora5, 0x48CB551C, 0x9365, 0x48AE, 0x82, 0xE5, 0x8A, 0xA6, 0x1F, 0x06, 0x28,
             0x9D);

// The fifth interface of the same object, reached by QueryInterface with
// IID_IVelmora5: how live sources survive. It extends IVelmora4: its first
// 35 slots are IVelmora4's.
#ifdef __cplusplus
struct IVelmora5 : public IVelmora4 {
  // Slot 35. How long an HTTP source whose connection is lost mid-body
  // (reset, closed before the body's end, or 3 s without data) keeps making
  // it anew, with waits of 0.5, 1, 2, 4 s ... between tries; 0: never, the
  // source ends with the loss. Default 30000 ms. It holds for the object's
  // HTTP sources from now on, the current one included; other sources have
  // no connection to make anew.
  virtual HRESULT VELMORA_CALL SetReconnectLimit(uint32_t milliseconds) = 0;
};
#else
typedef struct IVelmora5 IVelmora5;
typedef struct IVelmora5Vtbl {
  VELMORA_IVELMORA_SLOTS(IVelmora5)
  HRESULT(VELMORA_CALL* GetAnalysisStatus)(IVelmora5* self, VelmoraAnalysisStatus* status);
  HRESULT(VELMORA_CALL* GetProgramStart)
  (IVelmora5* self, uint32_t programIndex, int64_t* startPts, int64_t* startMs);
  HRESULT(VELMORA_CALL* SelectSubtitleEntry)
  (IVelmora5* self, uint32_t pid, uint32_t entryIndex, uint32_t hostValue, uint32_t greyscale,
   uint32_t contrast, uint32_t contrastLevel, uint32_t trackDrawnArea);
  HRESULT(VELMORA_CALL* GetVisibleArea)(IVelmora5* self, uint32_t pid, VelmoraRect* area);
  HRESULT(VELMORA_CALL* SetHostStream)(IVelmora5* self, IVelmoraStream* stream);
  HRESULT(VELMORA_CALL* GetPidCount)(IVelmora5* self, uint32_t* count);
  HRESULT(VELMORA_CALL* GetPidCounters)
  (IVelmora5* self, uint32_t index, VelmoraPidCounters* counters);
  HRESULT(VELMORA_CALL* SetTeletextTimeOut)(IVelmora5* self, uint32_t milliseconds);
  HRESULT(VELMORA_CALL* GetTeletextPageCount)(IVelmora5* self, uint32_t* count);
  HRESULT(VELMORA_CALL* GetTeletextPage)
  (IVelmora5* self, uint32_t index, VelmoraTeletextPage* page);
  HRESULT(VELMORA_CALL* SelectTeletextPage)(IVelmora5* self, uint32_t pid, uint32_t page);
  HRESULT(VELMORA_CALL* GetTeletextCue)(IVelmora5* self, VelmoraTeletextCue* cue);
  HRESULT(VELMORA_CALL* SetReconnectLimit)(IVelmora5* self, uint32_t milliseconds);
} IVelmora5Vtbl;
struct IVelmora5 {
  const IVelmora5Vtbl* lpVtbl;
};
#endif

// {0C130B7A-1D63-475D-BEE1-66D7793D0823}
VELMORA_GUID(IID_IVelmora6, 0x0C130B7A, 0x1D63, 0x475D, 0xBE, 0xE1, 0x66, 0xD7, 0x79, 0x3D, 0x08,
             0x23);

// Entries in the palette of an indexed canvas (IVelmora6).
#define VELMORA_PALETTE_SIZE 256

// The sixth interface of the same object, reached by QueryInterface with
// IID_IVelmora6: a subtitle canvas as palette indices, 1 byte a pixel,
// instead of 4 bytes of BGRA. It extends IVelmora5: its first 36 slots are
// IVelmora5's.
//
// For a stream the host asks for in indexed form, each page is composed
// into an indexed canvas of the size and place of the BGRA one: the region
// codes of every region shown go through one palette of at most 256 BGRA
// colours (0xAARRGGBB, the greyscale and contrast options applied to it),
// where entry 0 is 0x00000000, the pixels no region covers (entries need
// not differ). Each pixel's palette colour is the pixel the BGRA canvas
// would hold. GetNextSubtitle then hands out a null canvas (width and
// height as ever) and GetIndexedCanvas the indices. A page whose regions cannot share one
// palette (more than 256 colours together) is composed in BGRA as before:
// GetNextSubtitle hands out that canvas and GetIndexedCanvas answers
// S_FALSE. GetVisibleArea holds for whichever canvas was handed out.
#ifdef __cplusplus
struct IVelmora6 : public IVelmora5 {
  // Slot 36. indexed 1: the selected PID's canvas in indexed form from its
  // next decoded PES on; 0: BGRA again (the default, and that of a PID
  // selected anew). The choice stays across Rewind and SelectSubtitleEntry.
  // E_INVALIDARG for a PID not selected or indexed other than 0 or 1.
  virtual HRESULT VELMORA_CALL SetIndexedCanvas(uint32_t pid, uint32_t indexed) = 0;
  // Slot 37. The indexed canvas of the PID as the PES GetNextSubtitle last
  // decoded for it left it: rows top first, stride width, and paletteCount
  // (1 to 256) colours, both owned by the library until the next call that
  // decodes data for the same stream. S_OK; S_FALSE (nothing written) when
  // that page was composed in BGRA; E_FAIL for a PID not selected or not
  // asked for in indexed form; E_POINTER for a null pointer.
  virtual HRESULT VELMORA_CALL GetIndexedCanvas(uint32_t pid, const uint8_t** indices,
                                                const uint32_t** palette, uint32_t* paletteCount,
                                                int32_t* width, int32_t* height) = 0;
};
#else
typedef struct IVelmora6 IVelmora6;
typedef struct IVelmora6Vtbl {
  VELMORA_IVELMORA_SLOTS(IVelmora6)
  HRESULT(VELMORA_CALL* GetAnalysisStatus)(IVelmora6* self, VelmoraAnalysisStatus* status);
  HRESULT(VELMORA_CALL* GetProgramStart)
  (IVelmora6* self, uint32_t programIndex, int64_t* startPts, int64_t* startMs);
  HRESULT(VELMORA_CALL* SelectSubtitleEntry)
  (IVelmora6* self, uint32_t pid, uint32_t entryIndex, uint32_t hostValue, uint32_t greyscale,
   uint32_t contrast, uint32_t contrastLevel, uint32_t trackDrawnArea);
  HRESULT(VELMORA_CALL* GetVisibleArea)(IVelmora6* self, uint32_t pid, VelmoraRect* area);
  HRESULT(VELMORA_CALL* SetHostStream)(IVelmora6* self, IVelmoraStream* stream);
  HRESULT(VELMORA_CALL* GetPidCount)(IVelmora6* self, uint32_t* count);
  HRESULT(VELMORA_CALL* GetPidCounters)
  (IVelmora6* self, uint32_t index, VelmoraPidCounters* counters);
  HRESULT(VELMORA_CALL* SetTeletextTimeOut)(IVelmora6* self, uint32_t milliseconds);
  HRESULT(VELMORA_CALL* GetTeletextPageCount)(IVelmora6* self, uint32_t* count);
  HRESULT(VELMORA_CALL* GetTeletextPage)
  (IVelmora6* self, uint32_t index, VelmoraTeletextPage* page);
  HRESULT(VELMORA_CALL* SelectTeletextPage)(IVelmora6* self, uint32_t pid, uint32_t page);
  HRESULT(VELMORA_CALL* GetTeletextCue)(IVelmora6* self, VelmoraTeletextCue* cue);
  HRESULT(VELMORA_CALL* SetReconnectLimit)(IVelmora6* self, uint32_t milliseconds);
  HRESULT(VELMORA_CALL* SetIndexedCanvas)(IVelmora6* self, uint32_t pid, uint32_t indexed);
  HRESULT(VELMORA_CALL* GetIndexedCanvas)
  (IVelmora6* self, uint32_t pid, const uint8_t** indices, const uint32_t** palette,
   uint32_t* paletteCount, int32_t* width, int32_t* height);
} IVelmora6Vtbl;
struct IVelmora6 {
  const IVelmora6Vtbl* lpVtbl;
};
#endif

#ifdef __cplusplus
extern "C" {
#endif
HRESULT VELMORA_ENTRY_CALL DllGetClassObject(REFCLSID clsid, REFIID iid, void** out);
HRESULT VELMORA_ENTRY_CALL DllCanUnloadNow(void);
#ifdef __cplusplus
}
#endif

#endif  // VELMORA_VELMORA_H
