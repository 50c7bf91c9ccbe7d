/*
 * vl_hb_dec_avc: software H.264/AVC video decoder (ITU-T H.264 Annex B byte
 * streams), C interface.
 *
 * A host opens a decoder stream, sends CTRL_RESET (and CTRL_CONFIGURE and the
 * setting messages it needs), pushes the byte stream in pieces of any size
 * through the stream's push slot, reads the status word and fetches each
 * picture through control messages, drains the stream with null pushes, and
 * closes it:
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
 * its own (never at open time) and ends them at stop and close.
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

enum {
  CTRL_RESET = 0x10000,                      /* full reset; the only message that initialises the decoder */
  CTRL_CONFIGURE = 0x10001,                  /* value: skip mode 0..4 */
  CTRL_SET_OPTIONS = 0x10002,                /* value: OPT_* bits */
  CTRL_GET_STATUS = 0x10003,                 /* value 0: the stream status word */
  CTRL_GET_SEQUENCE_INFO = 0x10004,          /* pointer receives a sequence_info_record* */
  CTRL_GET_STREAM_STATE = 0x10005,           /* pointer receives a stream_state_record* */
  CTRL_GET_PICTURE_INFO = 0x10006,           /* pointer receives a picture_info_record* */
  CTRL_GET_PICTURE = 0x10007,                /* pointer: host frame (picture_descriptor) */
  CTRL_SET_HOST_DATA = 0x10008,              /* pointer, size: up to 256 bytes */
  CTRL_GET_USER_DATA = 0x10009,
  CTRL_END_OF_STREAM = 0x1000C,              /* drops the remaining pictures */
  CTRL_GET_PICTURE_INFO_EX = 0x1000F,
  CTRL_GET_STATUS_AND_CLEAR = 0x10010,       /* value 0: the status word, then cleared */
  CTRL_GET_SEQUENCE_INFO_EX = 0x10014,
  CTRL_SET_THREADING_MODE = 0x10083,         /* value: 1 slice threads, 2 or -1 picture threads, else none */
  CTRL_SET_WORKER_COUNT = 0x10084,           /* value: workers, 0 = processor count */
  CTRL_SET_DEBLOCKING = 0x10085,             /* value: 1 all pictures, 2 reference pictures only, 0 none */
  CTRL_SAVE_STATE = 0x10087,
  CTRL_RESTORE_STATE = 0x10088,
  CTRL_SET_MIN_PICTURE_BUFFERS = 0x10089,
  CTRL_SET_MOTION_VECTOR_MASK = 0x1008A,
  CTRL_GET_REQUIRED_PICTURE_BUFFERS = 0x1008B,
  CTRL_SET_RESERVED_17 = 0x1008C,
  CTRL_SET_BUFFER_LAYOUT_OPTION = 0x1008D,
  CTRL_SET_RESERVED_20 = 0x1008E,
  CTRL_GET_ACTIVE_SPS = 0x10091,
  CTRL_GET_ACTIVE_PPS = 0x10092,
  CTRL_SET_INPUT_OPTIONS = 0x10093,
  CTRL_GET_PICTURE_ACCEL_DATA = 0x10094,
  CTRL_GET_REFERENCE_INFO = 0x10095,
  CTRL_SET_EXPORT_OPTIONS = 0x10096,
  CTRL_GET_EXPORT_OPTIONS = 0x10097,
  CTRL_GET_MACROBLOCK_INFO = 0x10098,
  CTRL_GET_USER_DATA_UNREGISTERED = 0x101B2,
  CTRL_RESET_PARSE_ONLY = 0x101B3,
  CTRL_SET_WORKER_COUNT_ALT = 0x101B5,
  CTRL_GET_SEI_LIST = 0x101B6,
  CTRL_SET_THREADING_MODE_ALT = 0x101B7,     /* value 0, 1, 2 = none, picture threads, slice threads */
  CTRL_GET_TIMING_SEI = 0x101B8,
  CTRL_SOFT_RESET = 0x10202,
  CTRL_SET_HW_ACCELERATION = 0x200001,       /* no hardware decoder on this platform */
  CTRL_GET_HW_SURFACE = 0x200002
};

/* Bits of the options word (CTRL_SET_OPTIONS). */
enum {
  OPT_HW_PROCESS = 0x3,
  OPT_NO_DECODE_ORDER_OUTPUT = 0x10, /* pictures in display order; without it, in decoding order */
  OPT_FIELD_RATE = 0x40,
  OPT_OUTPUT_FLAGS = 0xF00,          /* default output flags of CTRL_GET_PICTURE */
  OPT_INFO_DISPLAY = 0x1E000,
  OPT_NO_OUTPUT_DELAY = 0x400000
};

/* Bits of the stream status word. */
enum {
  STREAM_STATUS_EVENT = 0x1,
  STREAM_STATUS_HEADER = 0x100,
  STREAM_STATUS_KEY_PICTURE = 0x400,
  STREAM_STATUS_PICTURE = 0x800,
  STREAM_STATUS_USER_DATA = 0x1000,
  STREAM_STATUS_OUTPUT = 0x100000,
  STREAM_STATUS_PICTURE_INFO = 0x200000,
  STREAM_STATUS_RECONSTRUCTED = 0x400000,
  STREAM_STATUS_SUSPECT = 0x1000000,
  STREAM_STATUS_SEI = 0x4000000,
  STREAM_STATUS_EVENT_MASK = 0x4700D00
};

/* ---- Pictures ------------------------------------------------------------ */

/* Four ASCII letters read as a little-endian 32-bit word. */
#define VL_FOURCC(a, b, c, d) \
  ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16) | ((uint32_t)(uint8_t)(d) << 24))

/* The decoder's own layouts (CTRL_GET_PICTURE with FOURCC 0): planes Y, Cr, Cb
 * ("Y800": Y alone); "W..." layouts hold 16-bit samples, "W0" 4:2:0 or 4:0:0,
 * "W2" 4:2:2, "W4" 4:4:4, then the luma bit depth. */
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

/* Answer records of the information messages (filled by the library). */
typedef struct sequence_info_record {
  int32_t word[11]; /* width, height, aspect_ratio_idc, 0, 0x3FFFF, 1, constraint flags,
                       display aspect (2 words), rate numerator, denominator */
} sequence_info_record;

typedef struct picture_info_record {
  int32_t word[29];
} picture_info_record;

typedef struct stream_state_record {
  int32_t word[7]; /* word 5: IDR flag of the picture */
} stream_state_record;

/* Entries of the lists that CTRL_GET_USER_DATA_UNREGISTERED and
 * CTRL_GET_SEI_LIST hand out. */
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
#undef VL_HEADER_ASSERT

#endif /* VL_HB_DEC_AVC_H */
