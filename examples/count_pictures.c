/*
 * count_pictures: a minimal host of the decoder library. It opens a stream,
 * resets it, pushes a file in pieces, fetches every picture the decoder hands
 * out (in its own layout, nothing copied) and prints how many there were.
 *
 *   count_pictures STREAM.264
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <vl_hb_dec_avc.h>

/* Handles the event the last push left pending, if any: answers 1 when there
 * was one. A picture is fetched and counted; the next push releases it. */
static int take_event(video_stream* s, long* pictures) {
  const int32_t status = s->control(s, 0, CTRL_GET_STATUS, NULL, 0);
  if (status == -1 || !(status & STREAM_STATUS_EVENT)) return 0;
  if (status & STREAM_STATUS_PICTURE) {
    picture_descriptor frame;
    memset(&frame, 0, sizeof frame); /* FOURCC 0: the decoder's own layout */
    if (s->control(s, 0, CTRL_GET_PICTURE, &frame, sizeof frame) == 0) ++*pictures;
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: count_pictures STREAM\n");
    return 1;
  }
  FILE* in = fopen(argv[1], "rb");
  if (in == NULL) {
    fprintf(stderr, "count_pictures: cannot read %s: %s\n", argv[1], strerror(errno));
    return 1;
  }
  video_stream* s = open_v264uz_Video_stream();
  if (s == NULL || s->control(s, 0, CTRL_RESET, NULL, 0) != 0) {
    fprintf(stderr, "count_pictures: the library could not open a stream\n");
    fclose(in);
    if (s != NULL) s->close(s);
    return 1;
  }
  s->control(s, OPT_NO_DECODE_ORDER_OUTPUT, CTRL_SET_OPTIONS, NULL, 0); /* display order */
  s->control(s, 0, CTRL_CONFIGURE, NULL, 0);

  long pictures = 0;
  int status = 0;
  static uint8_t piece[16384];
  size_t n;
  while (status == 0 && (n = fread(piece, 1, sizeof piece, in)) > 0) {
    const uint8_t* p = piece;
    while (n > 0) {
      /* A push stops early when a picture is ready: handle it, push the rest. */
      const int32_t used = s->push_bytes(s, p, (uint32_t)n);
      if (used < 0 || (size_t)used > n) {
        status = 1;
        break;
      }
      p += used;
      n -= (size_t)used;
      if (!take_event(s, &pictures) && used == 0) {
        status = 1; /* nothing taken and nothing to handle: the decoder is stuck */
        break;
      }
    }
  }
  if (ferror(in)) {
    fprintf(stderr, "count_pictures: cannot read %s\n", argv[1]);
    status = 1;
  } else if (status != 0) {
    fprintf(stderr, "count_pictures: the decoder stopped taking input\n");
  }
  /* The end of the stream: null pushes hand out the remaining pictures, one each. */
  while (status == 0 && s->push_bytes(s, NULL, 0) == 1) take_event(s, &pictures);
  s->close(s);
  fclose(in);
  if (status == 0) printf("%ld pictures\n", pictures);
  return status;
}
