/*
 * vl_hb_dec_avc: software H.264/AVC video decoder (ITU-T H.264 Annex B byte
 * streams), C interface.
 *
 * A host opens a decoder stream and sends, in this order, CTRL_RESET (the
 * only message that initialises the decoder), the setting messages it needs
 * and CTRL_CONFIGURE, which switches reconstruction on: a reset leaves the
 * decoder parsing only, so without CTRL_CONFIGURE after it every picture
 * comes out twice (as it starts, and again in output order) and never with
 * planes. The host then pushes the byte stream in pieces of any size through
 * the stream's push slot, reads the status word and fetches each picture
 * through control messages, drains the stream with null pushes, and closes
 * it:
 *
 *   video_stream* s = open_v264uz_Video_stream();
 *   s->control(s, 0, CTRL_RESET, NULL, 0);
 *   s->control(s, OPT_NO_DECODE_ORDER_OUTPUT, CTRL_SET_OPTIONS, NULL, 0);
 *   s->control(s, 0, CTRL_CONFIGURE, NULL, 0);
 *   while (data left) {
 *     int32_t used = s->push_bytes(s, data, size);     // may stop at an event
 *     data += used; size -= used;
 *     if (s->control(s, 0, CTRL_GET_STATUS, NULL, 0) & STREAM_STATUS_PICTURE) {
 *       picture_descriptor frame = {0};                 // FOURCC 0: own layout
 *       s->control(s, 0, CTRL_GET_PICTURE, &frame, sizeof frame);
 *     }
 *   }
 *   while (s->push_bytes(s, NULL, 0)) { ...fetch as above... }  // drain
 *   s->close(s);
 *
 * Threading: the slots of one stream are called from one thread at a time;
 * different streams are independent. The library may start worker threads of
 * its own (never at open time) and ends them at stop and close. By default a
 * stream decodes with picture workers, one per usable processor (at most
 * 16), and without workers on a single processor (CTRL_SET_THREADING_MODE,
 * CTRL_SET_WORKER_COUNT).
 *
 * Memory: a stream takes its memory from the host's "malloc" and "free" (when
 * the lookup answers both) or from the C library's pair; the host frees
 * nothing the library hands out. Records handed out by address stay valid
 * until the next message that rebuilds them or the next push; plane pointers
 * stay valid until the next push.
 *
 * Every slot validates its arguments and answers the documented codes; none
 * aborts or lets an exception out.
 */
#ifndef VL_HB_DEC_AVC_H
#define VL_HB_DEC_AVC_H

#include <stddef.h>
#include <stdint.h>

#if defined(VL_BUILDING_LIBRARY)
#define VL_API __attribute__((visibility("default")))
#else
#define VL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Streams ----------------------------------------------------------- */

/* Answers a function pointer for a zero-terminated name, or null. The library
 * asks for "malloc" (size_t -> block or null) and "free" (block). */
typedef void* (*resource_lookup)(const char* name);

typedef struct video_stream video_stream;

/*
 * The object the open functions answer. Its first nine words are slots, each
 * called with the object as first argument; slots 0, 1, 2, 4 and 6 are
 * reserved and answer 0.
 *
 * push_bytes (slot 3): bytes is a piece of the byte stream, count its length.
 *   Answers the number of bytes consumed: all of them, or fewer when an event
 *   (a picture) became pending, in which case the host handles it and pushes
 *   the rest again; 0 when an event was already pending at entry, or before
 *   CTRL_RESET. At most 2^31 - 1 bytes are taken per call. A null pointer
 *   flushes: it ends the last NAL unit and the stream and answers 1 when an
 *   event is then pending (one picture per call), else 0.
 *   A push that answers less than its count while no event is pending
 *   (CTRL_GET_STATUS right after it lacks STREAM_STATUS_EVENT) has stopped
 *   taking bytes: the stream was not reset, or the decoder could not get
 *   memory for its input. Pushing the same bytes again makes no progress; the
 *   host drains what is decoded (null pushes) or closes the stream.
 *   Acknowledging an event: a push that raises an event sets the status word
 *   (STREAM_STATUS_EVENT with the event's bits, CTRL_GET_STATUS) and, for a
 *   picture, makes it the current picture. Reading the status and fetching
 *   the picture acknowledge nothing: the word and the picture stay. The next
 *   push (with bytes or null) acknowledges it: it first releases the current
 *   picture and clears the word, then raises the decoder's next event if one
 *   is ready already (several pictures can leave the decoder at once), and
 *   then answers 0 without taking a byte; the host handles that event and
 *   pushes the same bytes again. CTRL_GET_STATUS_AND_CLEAR clears only the
 *   word (the picture stays current until the next push); CTRL_RESET,
 *   CTRL_SOFT_RESET, CTRL_RESET_PARSE_ONLY and CTRL_END_OF_STREAM release the
 *   picture and clear the word, CTRL_CONFIGURE clears the word.
 * control (slot 5): one control message (CTRL_* below) with a value, a
 *   pointer and a size. Answers 0 for success and -1 for a refused request or
 *   a code the library does not handle; the status messages answer the status
 *   word.
 * stop (slot 7): ends the workers and drops every picture; CTRL_RESET starts
 *   again.
 * close (slot 8): stops and frees the stream; the object is gone afterwards.
 */
struct video_stream {
  int32_t (*reserved_slot0)(video_stream* stream);
  int32_t (*reserved_slot1)(video_stream* stream);
  int32_t (*reserved_slot2)(video_stream* stream);
  int32_t (*push_bytes)(video_stream* stream, const uint8_t* bytes, uint32_t count);
  int32_t (*reserved_slot4)(video_stream* stream);
  int32_t (*control)(video_stream* stream, int32_t value, uint32_t code, void* pointer, uint32_t size);
  int32_t (*reserved_slot6)(video_stream* stream);
  void (*stop)(video_stream* stream);
  void (*close)(video_stream* stream);
  uint32_t reserved[4];
  void* private_part; /* null once closed */
};

/* A new stream using the lookup's memory functions (the C library's pair
 * unless it answers both "malloc" and "free"; lookup may be null), or null
 * when an allocation fails. The reserved words are not read. */
VL_API video_stream* open_v264uz_Video_stream_ex(resource_lookup lookup, uint32_t reserved0, uint32_t reserved1);
/* The same with the C library's memory functions. */
VL_API video_stream* open_v264uz_Video_stream(void);

/* Extended API query: writes an answer into buffer and answers 0; answers 1
 * (writing nothing) for a null buffer or an unknown query.
 *   query 3: the 32-bit value 1;
 *   query 4: the 11 characters "8.8.0.37132" (no terminating zero);
 *   query 5: the 15 characters "VLPLATFORM_IA32" (no terminating zero). */
typedef int32_t (*api_ext_query)(int32_t query, void* buffer);
/* Answers the query function for selector 1, else null. */
VL_API api_ext_query v264uz_Video_GetAPIExt(int32_t selector);

/* ---- Control messages (control slot) ------------------------------------ */

/*
 * control(stream, value, code, pointer, size). Answers 0, or -1 for a refused
 * request and for every code not listed here (before the first CTRL_RESET:
 * below the codes). Messages that hand out a record write its address
 * (pointer-sized) through `pointer`, which must then point to a void*; they
 * answer -1 when `pointer` is null. Records inside the stream stay valid until
 * the next message that rebuilds them or the next push; records inside a
 * picture stay valid while it is the stream's current picture.
 *
 * The picture of a message is the current picture (the one the last event
 * raised); a non-zero value (for CTRL_GET_PICTURE: non-zero upper 16 bits)
 * selects the decoder's next output picture instead. No such picture: -1.
 * That picture may still be being decoded (just started, or with workers on
 * it): CTRL_GET_PICTURE then answers -1 and writes nothing until its decoding
 * is over, while the information messages answer for it as for any picture.
 *
 * Answers hosts may rely on:
 * - pictures come out in decoding order unless the options word has
 *   OPT_NO_DECODE_ORDER_OUTPUT (0x10), which gives display order;
 * - CTRL_GET_PICTURE with a host FOURCC answers 0 even when the conversion
 *   was refused (unknown or unsupported FOURCC, width below 16): the host
 *   frame is then left as it was; a picture without samples also answers 0
 *   without writing;
 * - the refusals are known beforehand: an unknown FOURCC, a source-only
 *   layout ("W009" to "W012", "W209" to "W212") as the host's FOURCC and a
 *   conversion narrower than 16 pixels (the smaller of the frame's width and
 *   the picture's, which CTRL_GET_PICTURE with FOURCC 0 gives) are refused;
 *   every other conversion is made;
 * - after the fact a host tells a refusal by a mark: every conversion writes
 *   the frame's first row (at plane[0]), so a first row that keeps a value
 *   written before the call was refused (a second call with another value
 *   tells a picture whose row equals the first);
 * - CTRL_SET_HOST_DATA with a null pointer does nothing and answers 0; at most
 *   256 bytes are taken (size read as unsigned);
 * - CTRL_SAVE_STATE and CTRL_RESTORE_STATE check the pair's size: -1 when the
 *   blob is too small or its counts do not fit in it, nothing changed then.
 *
 * Hardware decoding (CTRL_SET_HW_ACCELERATION, CTRL_GET_HW_SURFACE):
 * - CTRL_SET_HW_ACCELERATION (value GPU_MODE_*, pointer gpu_setup_request)
 *   answers 0 only when it set up a hardware decoder: GPU_MODE_DXVA2 with the
 *   host's device manager, or GPU_MODE_DXVA1 with the host's accelerator, for
 *   a sequence (the latest one in parse-only mode, else the current
 *   picture's) of 8-bit 4:2:0 samples and profile_idc 66, 77 or 100 that
 *   needs at most 20 pictures;
 * - surfaces: in DXVA2 mode surface_count becomes the larger of the pictures
 *   the decoder holds at once and the request (at most 20); in DXVA1 mode the
 *   accelerator's surfaces 0 to surface_count - 1 are used (at most 20,
 *   nothing written back), and a count below the pictures the decoder holds
 *   at once is refused;
 * - everything else answers -1: value 0 (it turns hardware decoding off),
 *   other values (stored only), a request without an interface and other
 *   sequences; the stream then decodes in software;
 * - on this platform: hardware decoding is built over the library's own
 *   internal stand-ins of Direct3D 9, DXVA2 and DXVA1, verified against the
 *   test suite's software device; this platform has neither, and the
 *   stand-in interfaces are not published, so a host cannot supply a device
 *   here: GPU_MODE_DXVA2 without a device manager fails where the library
 *   makes a device of its own, and GPU_MODE_DXVA1 needs an accelerator, so
 *   the message answers -1 and the stream decodes in software;
 * - while a hardware decoder exists, CTRL_CONFIGURE makes the decoder parse
 *   only, no workers run, and every picture is decoded by the device in
 *   decoding order;
 * - a later sequence that the decoder does not fit (larger, no longer
 *   eligible, or keeping more pictures at once than the decoder has
 *   surfaces: CTRL_GET_REQUIRED_PICTURE_BUFFERS above the surface count) is
 *   not sent to it: its pictures come out without a surface;
 * - a second set-up first releases the decoder in use with the surfaces of
 *   the pictures still waiting for output, which then come out without one
 *   (CTRL_GET_HW_SURFACE answers -1, CTRL_GET_PICTURE writes nothing); in
 *   display order the old sequence's pictures still wait when the new
 *   sequence's header event comes;
 * - a host whose sequence changes therefore drains the stream first (null
 *   pushes until one answers 0, handling each picture), returns every
 *   surface it holds, sets up again (a DXVA1 host asking for at least
 *   CTRL_GET_REQUIRED_PICTURE_BUFFERS surfaces), sends CTRL_CONFIGURE and
 *   pushes on from the start code after which the header event's push
 *   stopped (the drain ended the stream and dropped it);
 * - CTRL_GET_HW_SURFACE (pointer to a gpu_picture_slot*) hands out the
 *   surface of the picture the last output event raised, with one use for
 *   the host, and answers 0; -1 without such a surface (software decoding,
 *   parse-only picture events);
 * - processing (a non-zero value, or OPT_HW_PROCESS, in DXVA2 mode only)
 *   hands out a copy of the surface made by the decoder's video processor in
 *   one of its four render targets, through one of four records that each
 *   come back with the render target it held before; without a processor,
 *   or when the copy fails, the decoded surface itself goes out;
 * - in DXVA1 mode the record names the accelerator's surface by
 *   surface_index and its surface is null;
 * - waits: the stream waits for a free surface in a push while every surface
 *   is in use and the host holds one of them (a picture that finds every
 *   surface kept for the stream's own pictures is not sent and comes out
 *   without one), and for a free render target in the hand-out while the
 *   host holds every one: the host returns surfaces from another thread or
 *   before its next push or hand-out, and all of them before close;
 * - CTRL_GET_PICTURE with a host FOURCC while a hardware surface is held
 *   converts that surface (cropped, at most the frame's size) into the frame;
 *   for the next output picture, and for a DXVA1 surface (which cannot be
 *   read), it answers 0 without writing.
 */
enum {
  CTRL_RESET = 0x10000,                      /* full reset; the only message that initialises the decoder */
  CTRL_CONFIGURE = 0x10001,                  /* value: skip mode 1 B, 2 P and B, 3 all, 4 non-reference, else 0
                                                (skipped pictures are parsed and output, not reconstructed);
                                                switches reconstruction on: send it after every reset */
  CTRL_SET_OPTIONS = 0x10002,                /* value: OPT_* bits; stored, used from the next settings push */
  CTRL_GET_STATUS = 0x10003,                 /* value 0: the stream status word; else the next output
                                                picture's status (EVENT, HEADER, PICTURE, PICTURE_INFO,
                                                RECONSTRUCTED, SUSPECT) or -1 */
  CTRL_GET_SEQUENCE_INFO = 0x10004,          /* sequence_info_record*, words 0..6 */
  CTRL_GET_STREAM_STATE = 0x10005,           /* stream_state_record*; -1 unless an I or IDR picture */
  CTRL_GET_PICTURE_INFO = 0x10006,           /* picture_info_record*, words 0..7 */
  CTRL_GET_PICTURE = 0x10007,                /* pointer: host frame (picture_descriptor), below */
  CTRL_SET_HOST_DATA = 0x10008,              /* pointer, size: bytes that come back with the next picture */
  CTRL_GET_USER_DATA = 0x10009,              /* const uint8_t*: the host data of the picture; -1 if none */
  CTRL_END_OF_STREAM = 0x1000C,              /* ends the stream and drops the remaining pictures */
  CTRL_GET_PICTURE_INFO_EX = 0x1000F,        /* picture_info_record*, all 29 words */
  CTRL_GET_STATUS_AND_CLEAR = 0x10010,       /* as CTRL_GET_STATUS; value 0 clears the word after reading */
  CTRL_GET_SEQUENCE_INFO_EX = 0x10014,       /* sequence_info_record*, all 11 words */
  CTRL_SET_THREADING_MODE = 0x10083,         /* value: 1 slice threads, 2 or -1 picture threads (the default
                                                -1), else none; settings push */
  CTRL_SET_WORKER_COUNT = 0x10084,           /* value: workers, 0 = processor count (the default), at most 16;
                                                a threaded mode with fewer than 2 runs none; settings push */
  CTRL_SET_DEBLOCKING = 0x10085,             /* value: 1 all pictures (the default), 2 reference pictures
                                                only, 0 none; settings push */
  CTRL_SAVE_STATE = 0x10087,                 /* pointer: state_blob_pair; a null blob asks for the size */
  CTRL_RESTORE_STATE = 0x10088,              /* pointer: state_blob_pair; leaves the decoder stopped until
                                                CTRL_RESET, which keeps the restored settings */
  CTRL_SET_MIN_PICTURE_BUFFERS = 0x10089,    /* value: at most 64 */
  CTRL_SET_MOTION_VECTOR_MASK = 0x1008A,     /* value 1 or 2, else 0 */
  CTRL_GET_REQUIRED_PICTURE_BUFFERS = 0x1008B, /* int32_t: DPB size of the latest sequence + 1 (unwritten
                                                while no sequence parameter set exists); answers 0 */
  CTRL_SET_RESERVED_17 = 0x1008C,
  CTRL_SET_BUFFER_LAYOUT_OPTION = 0x1008D,   /* value non-zero: 8-bit output of deeper streams */
  CTRL_SET_RESERVED_20 = 0x1008E,
  CTRL_GET_ACTIVE_SPS = 0x10091,             /* the picture's copy of its sequence parameter set, or without
                                                a picture the latest one stored; -1 when none is valid
                                                (record of int32_t words, below) */
  CTRL_GET_ACTIVE_PPS = 0x10092,             /* likewise the picture parameter set */
  CTRL_SET_INPUT_OPTIONS = 0x10093,          /* value: input options, stored; non-zero enables 0x10094 and
                                                0x10095 at once */
  CTRL_GET_PICTURE_ACCEL_DATA = 0x10094,     /* the current picture's accelerator record (below), rebuilt */
  CTRL_GET_REFERENCE_INFO = 0x10095,         /* 16 entries of six int32_t: decode order number (-1 unused),
                                                0, reference bits, long-term bits, LongTermFrameIdx, 0 */
  CTRL_SET_EXPORT_OPTIONS = 0x10096,         /* pointer: four uint32_t export words; word 2 holds the
                                                EXPORT_* bits (macroblock information, below) */
  CTRL_GET_EXPORT_OPTIONS = 0x10097,         /* const uint32_t*: the four export words */
  CTRL_GET_MACROBLOCK_INFO = 0x10098,        /* pointer: a list_record receives the current picture's
                                                mbinfo_descriptor array and count (below); -1 without a
                                                current picture or when the list cannot be allocated */
  CTRL_GET_USER_DATA_UNREGISTERED = 0x101B2, /* list_record* of user_data_entry (payload type 5), at most 32 */
  CTRL_RESET_PARSE_ONLY = 0x101B3,           /* soft reset, then pictures are handed out as they start,
                                                without samples */
  CTRL_SET_WORKER_COUNT_ALT = 0x101B5,
  CTRL_GET_SEI_LIST = 0x101B6,               /* list_record* of sei_list_entry, at most 32 */
  CTRL_SET_THREADING_MODE_ALT = 0x101B7,     /* value 0, 1, 2 = none, picture threads, slice threads (the
                                                reverse of CTRL_SET_THREADING_MODE's 1 and 2); else -1 */
  CTRL_GET_TIMING_SEI = 0x101B8,             /* timing_sei_entry* of the current picture */
  CTRL_SOFT_RESET = 0x10202,
  CTRL_SET_HW_ACCELERATION = 0x200001,       /* value GPU_MODE_*, pointer gpu_setup_request (below) */
  CTRL_GET_HW_SURFACE = 0x200002             /* gpu_picture_slot* of the held hardware surface */
};

/*
 * Settings push. The stream keeps its settings and hands them to the decoder
 * at CTRL_RESET, CTRL_SOFT_RESET, CTRL_RESET_PARSE_ONLY, CTRL_CONFIGURE,
 * CTRL_SET_HW_ACCELERATION, CTRL_SET_DEBLOCKING and the threading and worker
 * count messages (both forms of each): the threading mode and worker count, the
 * deblocking, the buffer layout option, the input options and the options
 * word's OPT_NO_DECODE_ORDER_OUTPUT, OPT_NO_OUTPUT_DELAY and OPT_INFO_DISPLAY.
 * CTRL_SET_OPTIONS, CTRL_SET_BUFFER_LAYOUT_OPTION and CTRL_SET_INPUT_OPTIONS
 * only store their value, so a host sends them before CTRL_CONFIGURE; what
 * the stream reads itself acts at once (OPT_HW_PROCESS, OPT_FIELD_RATE,
 * OPT_OUTPUT_FLAGS, and the input options' switch of 0x10094 and 0x10095).
 * The messages that set the decoder directly act at once: CTRL_CONFIGURE's
 * skip mode, CTRL_SET_MIN_PICTURE_BUFFERS, CTRL_SET_MOTION_VECTOR_MASK,
 * CTRL_SET_EXPORT_OPTIONS, CTRL_SET_HOST_DATA; a later CTRL_RESET clears what
 * they set, so a host sends them after its reset.
 *
 * Before the first CTRL_RESET the stream's decoder exists but is not
 * initialised. A push takes nothing and answers 0 (a null push 0).
 * CTRL_SET_OPTIONS, CTRL_SET_BUFFER_LAYOUT_OPTION, CTRL_SET_INPUT_OPTIONS,
 * CTRL_SET_DEBLOCKING and the threading and worker count messages answer as
 * always and are kept: the reset pushes them. CTRL_CONFIGURE,
 * CTRL_SET_MIN_PICTURE_BUFFERS, CTRL_SET_MOTION_VECTOR_MASK,
 * CTRL_SET_EXPORT_OPTIONS and the reserved setters answer 0, but the reset
 * clears what they set; CTRL_SET_HOST_DATA answers 0 and keeps nothing.
 * CTRL_SOFT_RESET, CTRL_RESET_PARSE_ONLY and CTRL_END_OF_STREAM answer 0 and
 * initialise nothing. Of the queries, CTRL_GET_STATUS and
 * CTRL_GET_STATUS_AND_CLEAR with value 0 answer 0 (the status word),
 * CTRL_GET_REQUIRED_PICTURE_BUFFERS answers 0 and writes nothing,
 * CTRL_GET_EXPORT_OPTIONS answers 0 (four zero words), CTRL_SAVE_STATE answers
 * 0 and, with non-zero input options, CTRL_GET_REFERENCE_INFO answers 0 (16
 * unused entries); every other query answers -1, as do
 * CTRL_SET_THREADING_MODE_ALT out of range, CTRL_SET_HW_ACCELERATION and
 * CTRL_RESTORE_STATE with a blob it refuses (with a good blob it resets the
 * stream itself).
 */

/* Bits of the options word (CTRL_SET_OPTIONS). */
enum {
  OPT_HW_PROCESS = 0x3,
  OPT_NO_DECODE_ORDER_OUTPUT = 0x10, /* pictures in display order; without it, in decoding order */
  OPT_FIELD_RATE = 0x40,
  OPT_OUTPUT_FLAGS = 0xF00,          /* default output flags of CTRL_GET_PICTURE */
  OPT_INFO_DISPLAY = 0x1E000,
  OPT_NO_OUTPUT_DELAY = 0x400000
};

/* Bits of the stream status word (CTRL_GET_STATUS). A picture event has
 * STREAM_STATUS_PICTURE: a picture is current and CTRL_GET_PICTURE fetches
 * it. STREAM_STATUS_OUTPUT tells that it came in output order, the order the
 * host shows pictures in; without it (parse-only mode) the picture was handed
 * out as it started, before it was decoded, and comes again, with
 * STREAM_STATUS_OUTPUT, in output order. */
enum {
  STREAM_STATUS_EVENT = 0x1,                /* an event is pending: the next push acknowledges it */
  STREAM_STATUS_HEADER = 0x100,             /* a sequence parameter set was stored (parse-only mode); also
                                               with every output picture */
  STREAM_STATUS_KEY_PICTURE = 0x400,        /* the output picture's first slice is an I slice */
  STREAM_STATUS_PICTURE = 0x800,            /* a picture is current */
  STREAM_STATUS_USER_DATA = 0x1000,         /* the output picture carries user data unregistered SEI */
  STREAM_STATUS_OUTPUT = 0x100000,          /* the picture is the next in output order */
  STREAM_STATUS_PICTURE_INFO = 0x200000,    /* picture information is available */
  STREAM_STATUS_RECONSTRUCTED = 0x400000,   /* the output picture's planes hold its samples */
  STREAM_STATUS_SUSPECT = 0x1000000,        /* the output picture may show errors */
  STREAM_STATUS_SEI = 0x4000000,            /* SEI messages were parsed (parse-only mode), or the output
                                               picture carries SEI messages */
  STREAM_STATUS_EVENT_MASK = 0x4700D00      /* the bits that make an event */
};

/* ---- Pictures ------------------------------------------------------------ */

/* Four ASCII letters read as a little-endian 32-bit word. */
#define VL_FOURCC(a, b, c, d) \
  ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16) | ((uint32_t)(uint8_t)(d) << 24))

/*
 * CTRL_GET_PICTURE (value, pointer = host frame):
 * - host frame FOURCC 0: the library fills in width and height (cropped),
 *   FOURCC, the three plane pointers and strides of the picture in one of the
 *   decoder's own layouts below; nothing else of the frame is written. The
 *   planes stay valid while the picture is current, and until the next push or
 *   picture fetch where the library converted them (8-bit output of deeper
 *   streams, a luma and chroma depth mix). -1 when that conversion cannot get
 *   memory.
 * - host frame FOURCC set: the picture is converted into the frame (at most
 *   the frame's width and height, top-left part) by the colour converter.
 *   Every picture (4:2:0 or 4:0:0; 4:2:2; 4:4:4, its chroma halved over
 *   pairs of columns to 4:2:2) converts into every host FOURCC ("YV12",
 *   "I420", "YV16", "I422", "YUY2", "YUYV", "YuYv", "UYVY", "UyVy", "AYUV",
 *   "VUYA", "BGRA", "BGR4", "R32C", "ARGB", "argb", "BGR3", "R24C", "R565",
 *   "R555", "P010", "P016", "P210", "P216", "Y210", "Y216", "v210") in every
 *   output mode. A row takes width x bytes per pixel, except "v210": 16 bytes
 *   per six pixels, 16 x ceil(width / 6) bytes, the last group completed with
 *   the row's last samples; the strides must hold that. Left as they were
 *   (4:2:0): the last pixel of an odd width, the last row of an odd height
 *   (the last chroma row in the planar and "P" layouts), the last height mod
 *   4 rows with field interpolation, blending and interlaced chroma
 *   filtering, and rows 4n + 1 and 4n + 2 of a 4n + 3 row picture with
 *   interlaced chroma or field swap.
 *   From 4:2:2: every row has its own chroma, so interlaced output and chroma
 *   filtering change nothing but the "YV12"/"I420" chroma (halved over row
 *   pairs when progressive, within each field when interlaced, with field
 *   interpolation or with interlaced chroma filtering); "YV16"/"I422" only
 *   follow field swap, and the "P", "Y2.." and "v210" layouts no option.
 *   "P010"/"P016" chroma is the mean of two rows' samples reduced to 8 bits,
 *   ((a8 + b8 + 1) >> 1) << 8, whatever the picture's depth. Left as they
 *   were: the last pixel of an odd width, the last row of an odd height with
 *   field swap (every plane) and, in the packed and RGB layouts, with field
 *   interpolation, the last chroma row of an odd height in "YV12"/"I420" and
 *   "P010"/"P016", and the "YV12"/"I420" chroma rows from 2 x (height / 4) on
 *   in the field-wise modes (none below 4 rows).
 *   Output flags: value bits 0xF00, or when those are 0 the options word's
 *   OPT_OUTPUT_FLAGS: 0x100 field interpolation (0x300: of the other field),
 *   0x200 field blending, 0x400 chroma filtering, 0x800 field swap. No
 *   converter threads run when the threading setting is none. Streams with a
 *   full-range VUI turn "BGR4" into "R32C" and "BGR3" into "R24C". With any
 *   OPT_INFO_DISPLAY bit the picture's slice type, structure and order count
 *   are drawn into the top-left corner.
 * The answer is 0 (see the answers above), -1 only without a picture or
 * for a next output picture still being decoded.
 *
 * A picture that was not reconstructed: every picture the decoder manages
 * is handed out in output order, also one it did not reconstruct; its status
 * lacks STREAM_STATUS_RECONSTRUCTED. Pictures wider or taller than 256
 * macroblocks, deeper than 10 bits or of separate colour planes, and every
 * picture in parse-only mode, have no planes: CTRL_GET_PICTURE answers 0 for
 * them and writes nothing (a host frame of FOURCC 0 keeps its zero FOURCC and
 * null planes, a host frame of another FOURCC keeps its samples). Pictures
 * whose first slice is an SP or SI slice, and pictures that CTRL_CONFIGURE's
 * skip mode skips, are handed out like reconstructed ones, but their planes
 * hold whatever their store held (zeros, or an earlier picture). Their
 * information messages answer as for any picture. A host goes by
 * STREAM_STATUS_RECONSTRUCTED: it counts such a picture, and shows nothing
 * new for it (or repeats the previous picture) to keep the output timing.
 *
 * The decoder's own layouts: planes Y, Cr, Cb ("Y800": Y alone); "W..."
 * layouts hold 16-bit little-endian samples, "W0" 4:2:0 or 4:0:0, "W2" 4:2:2,
 * "W4" 4:4:4, then the luma bit depth; the chroma takes the luma depth. An
 * 8-bit 4:0:0 picture comes as "Y800"; a deeper one as "W0.." with both
 * chroma planes present, holding the middle value (512 at 10 bits), like a
 * 4:2:0 picture: a host tells 4:0:0 by the sequence record's
 * chroma_format_idc (word 24 of CTRL_GET_ACTIVE_SPS) being 0.
 * With CTRL_SET_BUFFER_LAYOUT_OPTION non-zero, deeper pictures come out as
 * 8-bit "YV.." layouts (x -> min(255, (x + 2^(d-9)) >> (d-8))), each the
 * reduction of the picture decoded without the option.
 */
enum {
  FOURCC_Y800 = 0x30303859, /* "Y800" */
  FOURCC_YV12 = 0x32315659, /* "YV12" */
  FOURCC_YV16 = 0x36315659, /* "YV16" */
  FOURCC_YV24 = 0x34325659, /* "YV24" */
  FOURCC_W009 = 0x39303057, /* "W009" */
  FOURCC_W010 = 0x30313057, /* "W010" */
  FOURCC_W011 = 0x31313057, /* "W011" */
  FOURCC_W012 = 0x32313057, /* "W012" */
  FOURCC_W209 = 0x39303257, /* "W209" */
  FOURCC_W210 = 0x30313257, /* "W210" */
  FOURCC_W211 = 0x31313257, /* "W211" */
  FOURCC_W212 = 0x32313257, /* "W212" */
  FOURCC_W409 = 0x39303457, /* "W409" */
  FOURCC_W410 = 0x30313457, /* "W410" */
  FOURCC_W411 = 0x31313457, /* "W411" */
  FOURCC_W412 = 0x32313457  /* "W412" */
};

/*
 * A picture in memory: the host frame of CTRL_GET_PICTURE and the source and
 * destination of a colour conversion. Planar pictures name their planes Y,
 * then the plane of the FOURCC's second component, then the third ("YV12":
 * Y, Cr, Cb). Strides are bytes per row; a negative first stride means a
 * bottom-up picture. `extra` is copied along unchanged.
 */
typedef struct picture_descriptor {
  int32_t width;
  int32_t height;
  uint32_t fourcc;
  uint32_t reserved;
  uint8_t* plane[3];
  void* plane_reserved;
  int32_t stride[3];
  uint32_t extra[5];
} picture_descriptor;

/* The sequence parameter set record of CTRL_GET_ACTIVE_SPS: int32_t words
 * (3,152 bytes), each syntax element as decoded (flags 0 or 1; an element the
 * stream leaves out holds 0, but chroma_format_idc 1; every VUI word is 0
 * without vui_parameters_present_flag, also when the VUI could not be read).
 * Words hosts may read:
 *   16 profile_idc, 21 level_idc, 24 chroma_format_idc, 25
 *   separate_colour_plane_flag, 26 bit_depth_luma_minus8, 27
 *   bit_depth_chroma_minus8, 539 pic_width_in_mbs_minus1, 540
 *   pic_height_in_map_units_minus1, 541 frame_mbs_only_flag, 542
 *   mb_adaptive_frame_field_flag, 549 vui_parameters_present_flag; of the VUI:
 *   550 aspect_ratio_info_present_flag, 551 aspect_ratio_idc, 552 sar_width,
 *   553 sar_height, 556 video_signal_type_present_flag, 558
 *   video_full_range_flag, 563 chroma_loc_info_present_flag, 564
 *   chroma_sample_loc_type_top_field, 565 chroma_sample_loc_type_bottom_field,
 *   566 timing_info_present_flag, 567 num_units_in_tick (unsigned), 568
 *   time_scale (unsigned), 569 fixed_frame_rate_flag, 779
 *   pic_struct_present_flag. */

/* Answer records of the information messages (filled by the library). */
/* Sequence information: 0 width, 1 height (after cropping), 2 aspect_ratio_idc
 * (0 without VUI), 3 0, 4 0x3FFFF, 5 1, 6 constraint_set0..3 flags as 0x80,
 * 0x40, 0x20, 0x10; the EX form also: 7, 8 display aspect ratio in lowest
 * terms (sample aspect ratio applied; unknown ratios count as 1:1), 9, 10
 * frame rate numerator and denominator (VUI timing, else 50/2 for 144, 288,
 * 576, 1152, 1440 and 1584 lines, else 60000/2002; OPT_FIELD_RATE keeps the
 * field rate). In parse-only mode it describes the latest SPS, else the
 * message's picture. */
typedef struct sequence_info_record {
  int32_t word[11];
} sequence_info_record;

/* Picture information: 0 output order count, 1 and 2 coding type (1 I/SI,
 * 2 P/SP, 3 B), 3..7 0; the EX form also: 12 8, 13 structure (0 frame, 1 top
 * field, 2 bottom field), 14 top field first, 20 repeat first field,
 * 22 progressive frame (from the picture's pic_struct), 25 1 for field and
 * MBAFF pictures; other words 0. A field pair whose bottom field's order
 * count is not above the top field's answers bottom first (14 is 0), also
 * when the counts are equal: the accelerator record below tells that case. */
typedef struct picture_info_record {
  int32_t word[29];
} picture_info_record;

/* Stream state: all 0 except word 5, 1 when the picture is an IDR picture. */
typedef struct stream_state_record {
  int32_t word[7];
} stream_state_record;

/* The accelerator record of CTRL_GET_PICTURE_ACCEL_DATA, rebuilt at each
 * call and kept in the picture. Its words, in order (pointers pointer-sized
 * with their natural alignment, the rest 32-bit):
 *   the picture's sequence parameter set record; two pass records: the
 *   frame's, or of a field picture the top field's and then the bottom
 *   field's (a frame's second is not meaningful); the picture's number in
 *   decoding order; 1 for a field picture, 0 for a frame; frame_num; the top
 *   and the bottom field order counts.
 * A pass record, one per structure: its picture parameter set record, its
 * timing_sei_entry list and its slice descriptors (pointers); then its
 * decoding order number, its timing records (0 to 2), its slice count, its
 * order count and 1 when it is the field decoded first (32-bit words).
 * A field pair whose two fields have equal order counts is shown in decoding
 * order, the field decoded first first; CTRL_GET_PICTURE_INFO_EX answers such
 * a pair as bottom first (word 14 is 0), as it does a pair whose bottom field
 * has the lower count, and the pass records tell them apart. */

/* Entries of the lists that CTRL_GET_USER_DATA_UNREGISTERED and
 * CTRL_GET_SEI_LIST hand out (payload bytes as coded, emulation prevention
 * removed; user data unregistered begins with its 16-byte UUID). */
typedef struct user_data_entry {
  const uint8_t* payload;
  int32_t size;
} user_data_entry;

typedef struct sei_list_entry {
  const uint8_t* payload;
  int32_t payload_type;
  int32_t size;
} sei_list_entry;

/* An array inside the stream and its entry count (at most 32). */
typedef struct list_record {
  void* entries;
  int32_t count;
} list_record;

/* The timing SEI list of CTRL_GET_TIMING_SEI: up to two entries, kind 0 the
 * buffering period record, kind 1 the picture timing record, ended by an
 * entry (null, -1). */
typedef struct timing_sei_entry {
  const void* record;
  int32_t kind;
} timing_sei_entry;

/* ---- Macroblock information export -------------------------------------
 *
 * Switches: bits of word 2 of CTRL_SET_EXPORT_OPTIONS, read when a slice
 * starts and when a picture's buffers are made (a picture keeps the areas of
 * the bits set when its buffers were made; changing the bits makes the buffers
 * again at the next picture that takes the store). Nothing is exported, and
 * the other bits have no effect, without EXPORT_MACROBLOCKS. The export never
 * changes the decoded samples. Pictures that are not reconstructed (parse-only
 * mode, pictures beyond the reconstruction limits) have no areas; those whose
 * first slice is SP or SI, and those the skip mode skips, have areas into
 * which nothing is exported.
 *
 * CTRL_GET_MACROBLOCK_INFO hands out, for the current picture, an array of
 * mbinfo_descriptor in this order: MBINFO_HEADER, MBINFO_SPS, then for each
 * structure (the frame, or the top then the bottom field) MBINFO_STRUCTURE,
 * MBINFO_PPS, MBINFO_SCALING_HEADERS, MBINFO_SCALING_VALUES, MBINFO_SLICES,
 * and, each only when its area exists, MBINFO_MACROBLOCKS,
 * MBINFO_PREDICTION_BLOCKS, MBINFO_RESIDUAL_BLOCKS, MBINFO_MOTION_VECTORS,
 * MBINFO_MVD, MBINFO_REF_IDX, MBINFO_PRED_MODES, MBINFO_LEVELS,
 * MBINFO_SCALED, MBINFO_RESIDUALS. The array and every record and area it
 * points at belong to the picture and stay valid while it is the stream's
 * current picture (until the next push). M below is the structure's number of
 * macroblocks (a field: half the frame's); every area is indexed by the
 * macroblock address within its structure (MBAFF: 2 x pair + 1 for the bottom
 * macroblock). All values are little-endian. */
enum {
  EXPORT_MACROBLOCKS = 0x1, /* macroblock, prediction block and residual block entries */
  EXPORT_LEVELS = 0x2,      /* coefficient levels as parsed */
  EXPORT_SCALED = 0x4,      /* coefficients after scaling */
  EXPORT_RESIDUALS = 0x8,   /* residuals after the inverse transform */
  EXPORT_PRED_MODES = 0x10, /* intra prediction mode bytes */
  EXPORT_MOTION = 0x20      /* motion vectors, differences and reference indices */
};

/* Descriptor types. Size value and count as written in the descriptor. */
enum {
  MBINFO_HEADER = 0x0,                /* mbinfo_header_record; 32, count 1, element 32 */
  MBINFO_SPS = 0x10000,               /* the picture's sequence parameter set record; its size in bytes */
  MBINFO_STRUCTURE = 0x200000,        /* mbinfo_structure_record; 20, count 1, element 20 */
  MBINFO_PPS = 0x210000,              /* the structure's picture parameter set record; its size in bytes */
  MBINFO_SCALING_HEADERS = 0x200002,  /* mbinfo_scaling_header[n]; 12 n, count n, element 12 */
  MBINFO_SCALING_VALUES = 0x230000,   /* int16_t weights; size value = number of values */
  MBINFO_SLICES = 0x200001,           /* mbinfo_slice_entry[slices]; 1296 x slices, count slices */
  MBINFO_MACROBLOCKS = 0x200003,      /* mbinfo_macroblock_entry[M]; 28 M, count M */
  MBINFO_PREDICTION_BLOCKS = 0x400000, /* mbinfo_block_entry, 18 per macroblock; size value 36 M */
  MBINFO_RESIDUAL_BLOCKS = 0x400001,  /* mbinfo_block_entry, 24 per macroblock (32 for 4:2:2, 48 for
                                         4:4:4); size value 48 M */
  MBINFO_MOTION_VECTORS = 0x430002,   /* motion slots: int16_t x, y (quarter samples), 32 slots per
                                         macroblock; size value 64 M */
  MBINFO_MVD = 0x430003,              /* motion vector differences, laid out as the vectors; 64 M */
  MBINFO_REF_IDX = 0x430004,          /* int8_t reference index per slot, 32 per macroblock; 16 M */
  MBINFO_PRED_MODES = 0x430005,       /* uint8_t mode per prediction block, 18 per macroblock; 18 M */
  MBINFO_LEVELS = 0x430006,           /* values (int16_t when luma and chroma are 8-bit, else int32_t),
                                         256 luma + 2 x 64 (4:2:0), 128 (4:2:2), 256 (4:4:4) chroma per
                                         macroblock; size value 768 M */
  MBINFO_SCALED = 0x430007,           /* likewise, after scaling; 768 M */
  MBINFO_RESIDUALS = 0x430008         /* likewise, after the inverse transform; 768 M */
};

/* One descriptor: nine 32-bit words on 32-bit hosts; on 64-bit hosts the
 * pointer word is pointer-sized, members keep their order and natural
 * alignment (48 bytes, the pointer at byte 8). */
typedef struct mbinfo_descriptor {
  uint32_t type;
  const void* pointer;
  uint32_t size_value;
  uint32_t count;
  uint32_t zero0;
  uint32_t element_size;
  uint32_t reserved;
  uint32_t zero1;
  uint32_t zero2;
} mbinfo_descriptor;

/* Frame size in luma samples (height first), bit depths, chroma_format_idc
 * and the frame duration in 100 ns units from the VUI timing
 * (num_units_in_tick x 2 / time_scale x 10,000,000, truncated; 0 without VUI
 * timing or with a time_scale of 0). */
typedef struct mbinfo_header_record {
  int32_t frame_height;
  int32_t frame_width;
  int32_t luma_bit_depth;
  int32_t chroma_bit_depth;
  int32_t chroma_format_idc;
  int32_t reserved;
  int64_t frame_duration;
} mbinfo_header_record;

/* flags: bit 0 field, bit 1 bottom field, bits 2-3 reference marking (1 top
 * field, 2 bottom field, 3 frame; 0 when not a reference), bits 4-5
 * long-term marking likewise. store_index: the picture's store (pool index
 * x 4). poc: the structure's order count, twice. */
typedef struct mbinfo_structure_record {
  int32_t store_index;
  uint32_t flags;
  uint32_t frame_num;
  int32_t poc[2];
} mbinfo_structure_record;

/* Scaling lists of the structure: 4x4 intra Y, Cb, Cr, inter Y, Cb, Cr (no
 * Cb, Cr for 4:0:0), then with transform_8x8_mode_flag 8x8 intra Y (Cb, Cr
 * for 4:4:4) and inter likewise. kind: bits 0-1 component (0 Y, 1 Cb, 2 Cr),
 * bit 2 intra. offset: of the list's first weight from the start of the
 * value array, in units of 4 bytes. Weights in zig-zag order. */
typedef struct mbinfo_scaling_header {
  uint8_t width;
  uint8_t height;
  uint16_t reserved;
  uint32_t kind;
  uint32_t offset;
} mbinfo_scaling_header;

/* A reference picture of a slice. flags: bit 0 the reference is a field,
 * bits 2-3 its short-term marking (top, bottom), bits 4-5 its long-term
 * marking (top, bottom). */
typedef struct mbinfo_reference_entry {
  int32_t store_index;
  uint32_t flags;
  uint32_t frame_num;
  int32_t top_poc;
  int32_t bottom_poc;
} mbinfo_reference_entry;

/* One slice of the structure, in slice order. inter: 0 for I slices, else 1.
 * count: num_ref_idx_active of list 0 and 1 (P slices list 0 only; I, SP, SI
 * none). Each distinct reference picture (by store) takes the next entry of
 * its list in the order of first appearance; later references to it share
 * the entry, so fewer than `count` entries may be filled (the others are 0). */
typedef struct mbinfo_slice_entry {
  uint32_t reserved;
  uint32_t inter;
  uint32_t count[2];
  mbinfo_reference_entry list[2][32];
} mbinfo_slice_entry;

/* A macroblock. x, y: its top-left luma sample in the structure (a field
 * macroblock of an MBAFF frame: in field rows). flags: bit 0 field macroblock
 * of an MBAFF frame. qp: QPY after mb_qp_delta. The macroblock's prediction
 * block entries start at first_prediction_block (mb_address x 18), its
 * residual block entries at first_residual_block (mb_address x 24, 32 for
 * 4:2:2, 48 for 4:4:4); residual_blocks is 0 without EXPORT_LEVELS,
 * EXPORT_SCALED or EXPORT_RESIDUALS. */
typedef struct mbinfo_macroblock_entry {
  int32_t mb_address;
  int32_t slice_number;
  uint16_t x;
  uint16_t y;
  uint32_t flags;
  int16_t qp;
  uint8_t prediction_blocks;
  uint8_t residual_blocks;
  uint32_t first_prediction_block;
  uint32_t first_residual_block;
} mbinfo_macroblock_entry;

/* A prediction or residual block inside its macroblock.
 * Prediction blocks, in decoding order: x, y, width, height in luma samples
 * (intra macroblocks of 4:2:0 and 4:2:2 add two chroma entries, Cb and Cr, of
 * the chroma block's size in chroma samples at (0, 0)); kind 0 luma intra,
 * 2 chroma intra, for inter blocks 0x8 when
 * predicted from list 0 plus 0x10 when from list 1. index: for intra blocks
 * the mode byte (Intra4x4PredMode or Intra8x8PredMode; for Intra_16x16 0 DC,
 * 1 horizontal, 2 vertical, 3 plane; 255 I_PCM; chroma intra_chroma_pred_mode)
 * at mb_address x 18 + n; for inter blocks its first motion slot (mb_address x
 * 32 upwards): the list 0 data there, the list 1 data in it (without list 0)
 * or in the slot after it.
 * Residual blocks: luma 8x8 blocks with coefficients (8x8 transform), else
 * luma 4x4 blocks with coefficients (every block of an Intra_16x16
 * macroblock); then Cb and Cr 4x4 blocks in raster order that have
 * coefficients or whose component has a chroma DC (4:4:4: Cb and Cr like
 * luma); none for I_PCM. x, y, width, height in the component's samples;
 * kind the component (0 Y, 1 Cb, 2 Cr); index the first of its 16 (4x4) or 64
 * (8x8) values in raster order. A macroblock's values start at mb_address x
 * the values per macroblock: luma at 0 (4x4 block n of the standard's order
 * at 16 n, 8x8 block q at 64 q), Cb after the 256 luma values, Cr after Cb.
 * Levels are the parsed coefficients (the DC level of column x, row y of an
 * Intra_16x16 or chroma DC matrix in coefficient 0 of the block at block
 * column x, row y); scaled values include the DC transforms;
 * under transform bypass all three arrays hold the parsed values. */
typedef struct mbinfo_block_entry {
  uint8_t x;
  uint8_t y;
  uint8_t width;
  uint8_t height;
  uint32_t kind;
  uint32_t index;
} mbinfo_block_entry;

/* ---- Hardware decoding ---------------------------------------------------
 *
 * Modes of CTRL_SET_HW_ACCELERATION (its value). */
enum { GPU_MODE_OFF = 0, GPU_MODE_DXVA1 = 1, GPU_MODE_DXVA2 = 2 };

/* The pointer of CTRL_SET_HW_ACCELERATION points to this request.
 * host_interface: DXVA2: the host's IDirect3DDeviceManager9, or null for a
 *   device of the library's own; DXVA1: the host's IAMVideoAccelerator.
 * surface_count: the decoder surfaces the host asks for; a DXVA2 set-up
 *   writes back the count it uses, a DXVA1 set-up takes it as it is (at most
 *   20) and writes nothing back. */
typedef struct gpu_setup_request {
  void* host_interface;
  uint32_t surface_count;
} gpu_setup_request;

/* The handle of one hardware surface, handed out by CTRL_GET_HW_SURFACE. The
 * host reads surface_index (the surface's index in its pool: for DXVA1, the
 * accelerator's surface index) and surface (its IDirect3DSurface9, without a
 * reference of its own; null for DXVA1), calls release once for
 * each hand-out when it no longer needs the surface, and may call add_ref to
 * keep it longer, matched by one more release. Both answer the surface's use
 * count after the call, and may be called from any thread. The record lives
 * in the stream and continues with the library's own members: the host never
 * copies it, and returns every hand-out before it closes the stream. */
typedef struct gpu_picture_slot gpu_picture_slot;
struct gpu_picture_slot {
  int32_t (*add_ref)(gpu_picture_slot* slot);
  int32_t (*release)(gpu_picture_slot* slot);
  int32_t surface_index;
  void* surface;
};

/* The pointer of CTRL_SAVE_STATE and CTRL_RESTORE_STATE points to this pair. */
typedef struct state_blob_pair {
  void* blob;    /* host memory of `size` bytes, or null to ask for the size */
  uint32_t size; /* bytes; CTRL_SAVE_STATE writes the blob's size here */
} state_blob_pair;

#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
#define VL_HEADER_ASSERT(c, m) static_assert(c, m)
#else
#define VL_HEADER_ASSERT(c, m) _Static_assert(c, m)
#endif
VL_HEADER_ASSERT(offsetof(video_stream, push_bytes) == 3 * sizeof(void*), "slot 3");
VL_HEADER_ASSERT(offsetof(video_stream, control) == 5 * sizeof(void*), "slot 5");
VL_HEADER_ASSERT(offsetof(video_stream, close) == 8 * sizeof(void*), "slot 8");
VL_HEADER_ASSERT(offsetof(video_stream, private_part) == 9 * sizeof(void*) + 16, "private part after the reserved words");
VL_HEADER_ASSERT(offsetof(picture_descriptor, plane) == 16, "plane pointers after four words");
VL_HEADER_ASSERT(offsetof(picture_descriptor, stride) == 16 + 4 * sizeof(void*), "strides after the fourth plane word");
VL_HEADER_ASSERT(sizeof(picture_descriptor) == 16 + 4 * sizeof(void*) + 32,
                 "picture_descriptor size");
VL_HEADER_ASSERT(offsetof(list_record, count) == sizeof(void*), "list count after the entry pointer");
VL_HEADER_ASSERT(offsetof(sei_list_entry, size) == sizeof(void*) + 4, "SEI triple");
VL_HEADER_ASSERT(offsetof(timing_sei_entry, kind) == sizeof(void*), "timing pair");
VL_HEADER_ASSERT(offsetof(state_blob_pair, size) == sizeof(void*), "blob pair");
VL_HEADER_ASSERT(sizeof(sequence_info_record) == 44 && sizeof(picture_info_record) == 116 &&
                     sizeof(stream_state_record) == 28,
                 "record sizes");
VL_HEADER_ASSERT(offsetof(mbinfo_descriptor, size_value) == 2 * sizeof(void*) &&
                     sizeof(mbinfo_descriptor) == (sizeof(void*) == 8 ? 48 : 36),
                 "descriptor: pointer word pointer-sized, natural alignment");
VL_HEADER_ASSERT(offsetof(mbinfo_header_record, frame_duration) == 24 && sizeof(mbinfo_header_record) == 32,
                 "header record");
VL_HEADER_ASSERT(sizeof(mbinfo_structure_record) == 20 && sizeof(mbinfo_scaling_header) == 12 &&
                     sizeof(mbinfo_reference_entry) == 20 && sizeof(mbinfo_block_entry) == 12,
                 "export record sizes");
VL_HEADER_ASSERT(offsetof(mbinfo_slice_entry, list) == 16 && sizeof(mbinfo_slice_entry) == 1296, "slice entry");
VL_HEADER_ASSERT(offsetof(mbinfo_macroblock_entry, qp) == 16 && offsetof(mbinfo_macroblock_entry, first_prediction_block) == 20 &&
                     sizeof(mbinfo_macroblock_entry) == 28,
                 "macroblock entry");
VL_HEADER_ASSERT(offsetof(gpu_setup_request, surface_count) == sizeof(void*), "request: interface, count");
VL_HEADER_ASSERT(offsetof(gpu_picture_slot, release) == sizeof(void*) &&
                     offsetof(gpu_picture_slot, surface_index) == 2 * sizeof(void*) &&
                     offsetof(gpu_picture_slot, surface) == 3 * sizeof(void*),
                 "surface handle: two slots, index, surface");
#undef VL_HEADER_ASSERT

#endif /* VL_HB_DEC_AVC_H */
