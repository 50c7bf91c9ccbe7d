/*
 * Decodes one stream through the public stream calls over the soft device and compares what comes
 * out with a reference run. Control goes through small lambdas that share the read position, the
 * request, the result and the set of surfaces the host holds: one pushes a piece, one takes an
 * output, one reacts to a later header event. The soft world calls back during decoding, to check
 * passes and to ask which surfaces are in use. The stream must be stopped before the pools are
 * audited, and closed before the callbacks are cleared and the references counted.
 */
#include "support/softgpu/hardware_host.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>
#include <set>

#include "api/picture_access.h"
#include "api/video_stream.h"
#include "decoder/decoder_core.h"
#include "slice/picture_object.h"
#include "decoder/sequence_context.h"
#include "hwaccel/gpu_stream_bridge.h"
#include "support/softgpu/soft_accelerator.h"
#include "support/softgpu/soft_processor.h"
#include "support/softgpu/lifetime_auditor.h"
#include "support/softgpu/soft_decoder.h"
#include "support/softgpu/soft_device.h"
#include "support/softgpu/soft_surface.h"
#include "support/softgpu/submission_driver.h"
#include "support/softgpu/verifying_decoder.h"

namespace vl::test::softgpu {

const gpu_decoder* stream_gpu_decoder(video_stream* s) {
  const stream_private* p = stream_private_of(s);
  return p ? p->hw.decoder : nullptr;
}

// The key is compared with the decode order of each store in use range of each context. A matching
// key is not enough: the store must also have a use left. A stream without a core keeps nothing.
bool picture_kept(video_stream* s, std::uint32_t key) {
  stream_private* p = stream_private_of(s);
  if (p == nullptr || p->core == nullptr) return false;
  for (const sequence_context* c : p->core->state.pic.contexts) {
    if (c == nullptr) continue;
    for (int i = 0; i < c->store_count; ++i)
      if (c->stores[i].decode_order == key && c->stores[i].use_count > 0) return true;
  }
  return false;
}

namespace {

// Width and height of the latest sequence (parse-only mode).
std::pair<std::int32_t, std::int32_t> sequence_size(video_stream* s) {
  // The control call fills in a pointer to the record, so it gets the address and size of the
  // pointer. A failure gives 0 by 0, which differs from the size of a real sequence.
  void* record = nullptr;
  if (s->control(s, 0, CTRL_GET_SEQUENCE_INFO, &record, sizeof record) != 0 || record == nullptr) return {0, 0};
  const auto* info = static_cast<const sequence_info_record*>(record);
  return {info->word[0], info->word[1]};
}

// The coded frame size of the largest sequence of the reference run.
std::pair<std::uint32_t, std::uint32_t> coded_size(const reference_run& ref) {
  // Width and height are maximised separately, so sequences of 640x480 and 320x576 give 640x576,
  // large enough for both although neither has that size.
  std::uint32_t w = 0, h = 0;
  for (const reference_structure& st : ref.structures) {
    w = std::max(w, gpu_coded_width(st.sps));
    h = std::max(h, gpu_coded_height(st.sps));
  }
  return {w, h};
}

// A host frame of the reference picture's size whose bytes all are `fill`,
// handed to CTRL_GET_PICTURE: answers whether the call answered 0 and left
// every byte as it was.
bool fetch_leaves_frame_unwritten(video_stream* s, const reference_output& want) {
  // For a 16x16 picture luma is 256, the planes start at 0, 256 and 320 and end at 384, and the
  // buffer has 400 bytes. The 16 spare bytes are compared too, so a write just past the last plane
  // also shows.
  const std::size_t luma = static_cast<std::size_t>(want.width) * want.height;
  std::vector<std::uint8_t> frame(luma * 3 / 2 + 16, 0x5A);
  picture_descriptor d{};
  d.width = want.width;
  d.height = want.height;
  d.fourcc = VL_FOURCC('Y', 'V', '1', '2');
  d.plane[0] = frame.data();
  d.plane[1] = frame.data() + luma;
  d.plane[2] = d.plane[1] + luma / 4;
  d.stride[0] = want.width;
  d.stride[1] = d.stride[2] = want.width / 2;
  if (s->control(s, 0, CTRL_GET_PICTURE, &d, sizeof d) != 0) return false;
  return std::all_of(frame.begin(), frame.end(), [](std::uint8_t b) { return b == 0x5A; });
}

// The structure of the picture the stream holds for the host (-1: none).
std::int32_t held_structure(video_stream* s) {
  picture_object* picture = stream_private_of(s)->current_picture;
  return picture ? query_word(picture, PQ_DISPLAY_STRUCTURE, -1) : -1;
}

// A processed hand-out: the processor's last blit went from the held
// picture's decoder surface, holding the reference picture, into the handed
// out render target, with the parameters and sample of the data model (the
// sample format of the held picture's field order, the processor's own as
// the destination's), and the render target holds the reference picture under the rule.
bool processed_as_expected(video_stream* s, const gpu_decoder& d, const SoftSurface& target,
                           const reference_output* want) {
  const auto* processor = static_cast<const SoftProcessor*>(d.processor);
  const gpu_picture_record* held = stream_private_of(s)->hw.held_output_slot;
  if (processor == nullptr || held == nullptr || held->held == nullptr) return false;
  const std::vector<blit_record> blits = processor->blits();
  if (blits.empty()) return false;
  // The last blit belongs to the hand-out being checked because the caller comes here right after
  // CTRL_GET_HW_SURFACE, before it fetches frames or pushes more data.
  const blit_record& b = blits.back();
  const auto* source = static_cast<const SoftSurface*>(held->held->surface);
  const std::int32_t structure = held_structure(s);
  // Without a held picture the structure is -1, which falls to the second of the two formats.
  const bool odd_first = structure == 1 || structure == 3 || structure == 5 || structure == 8;
  const std::uint32_t sample_format = odd_first ? 0x288C9504u : 0x288C9503u;
  // The members that do not hang on the processor's ranges: the whole frame
  // from one sample, opaque, on a black background.
  const auto w = static_cast<std::int32_t>(d.width), h = static_cast<std::int32_t>(d.height);
  // Right and bottom are exclusive bounds, so a whole frame of 1920x1088 is the rectangle 0, 0,
  // 1920, 1088. The size is the decoder's, not the cropped size of the reference picture.
  const auto whole = [&](const hw::RECT& r) { return r.left == 0 && r.top == 0 && r.right == w && r.bottom == h; };
  const hw::DXVA2_VideoProcessBltParams& p = b.params;
  const hw::DXVA2_VideoSample& v = b.sample;
  bool palette_zero = true;
  for (const hw::DXVA2_AYUVSample8& e : v.Pal) palette_zero = palette_zero && (e.Cr | e.Cb | e.Y | e.Alpha) == 0;
  const bool params = p.TargetFrame == 0 && whole(p.TargetRect) && p.ConstrictionSize.cx == w &&
                      p.ConstrictionSize.cy == h && p.StreamingFlags == 0 && p.BackgroundColor.Cr == 0x8000 &&
                      p.BackgroundColor.Cb == 0x8000 && p.BackgroundColor.Y == 0 &&
                      p.BackgroundColor.Alpha == 0xFFFF && p.DestFormat.value == d.processor_desc.SampleFormat.value &&
                      p.Alpha.value == 0x10000 && p.DestData == 0;
  const bool sample = v.Start == 0 && v.End == 1 && v.SampleFormat.value == sample_format && v.SrcSurface == source &&
                      whole(v.SrcRect) && whole(v.DstRect) && palette_zero && v.PlanarAlpha.value == 0x10000 &&
                      v.SampleData == 0;
  // Source and target are compared by address: a blit between other surfaces fails even if their
  // pixels happen to be equal.
  if (b.target != &target || !params || !sample) return false;
  // With no reference picture the blit's form alone decides. Otherwise both ends are checked, so a
  // wrong decode and a wrong copy each fail.
  return want == nullptr || (surface_holds(*source, *want) && processed_surface_holds(target, *want));
}

}  // namespace

// The YUY2 branch rebuilds the planar order from the packed rows: every luma row, then the Cb
// rows, then the Cr rows, chained into one digest. The order matters, because the result is
// compared with the digest of the reference planes.
bool processed_surface_holds(const SoftSurface& surf, const reference_output& o) {
  if (surf.format() == hw::D3DFMT_NV12) return surface_holds(surf, o);
  if (surf.format() != fourcc_yuy2) return false;
  // Y0 Cb Y1 Cr by pairs of samples, each chroma row on the two luma rows it serves.
  const int cw = (o.width + 1) / 2;
  // Each sample takes two bytes, so a crop of 4 samples on the left skips 8 bytes. The chroma
  // offsets below need an even left crop, since a group of two samples starts every 4 bytes.
  const auto row_of = [&](int y) {
    return surf.memory() + static_cast<std::ptrdiff_t>(y + o.crop_top) * surf.pitch() + 2 * o.crop_left;
  };
  std::uint64_t h = digest_start;
  std::vector<std::uint8_t> line(static_cast<std::size_t>(o.width));
  for (int y = 0; y < o.height; ++y) {
    const std::uint8_t* r = row_of(y);
    for (int x = 0; x < o.width; ++x) line[static_cast<std::size_t>(x)] = r[2 * x];
    h = digest_bytes(line.data(), line.size(), h);
    // Row 5 must repeat the chroma of row 4. An even row is compared with itself and passes, and
    // its chroma goes into the digest below, so together the two steps cover every chroma row.
    const std::uint8_t* above = y % 2 ? row_of(y - 1) : r;
    for (int x = 0; x < cw; ++x)
      if (r[4 * x + 1] != above[4 * x + 1] || r[4 * x + 3] != above[4 * x + 3]) return false;
  }
  for (int c = 0; c < 2; ++c)
    for (int y = 0; y < o.height; y += 2) {
      const std::uint8_t* r = row_of(y);
      // Cb lies at byte 1 and Cr at byte 3 of each group of 4: for c = 1 and x = 2 the byte read
      // is 8 + 1 + 2 = 11.
      for (int x = 0; x < cw; ++x) line[static_cast<std::size_t>(x)] = r[4 * x + 1 + 2 * c];
      h = digest_bytes(line.data(), static_cast<std::size_t>(cw), h);
    }
  return h == o.planes;
}

// The set-up answer decides which checks apply: with a decoder each output must have a surface, in
// software the surface request must answer -1. Problems are collected in the result and do not end
// the run, so one run can report several.
host_result run_hardware_host(const std::vector<std::uint8_t>& data, const reference_run& ref, soft_world& world,
                              const host_options& o) {
  host_result result;
  SoftAccelerator* accelerator = nullptr;
  verifier_options vo;
  vo.vendor_form = world.config.vendor_id == hw::vendor_id_amd;
  vo.reference = &ref;
  // References name surfaces of the decoder (or accelerator) made last.
  vo.surface_at = [&world, &accelerator](int index) -> SoftSurface* {
    // The accelerator is captured by reference because it is made later, after the sequence size
    // is known. The lookup therefore sees it from then on, and an index out of range gives null.
    if (index < 0) return nullptr;
    if (accelerator)
      return static_cast<std::uint32_t>(index) < accelerator->surface_count()
                 ? accelerator->surface(static_cast<std::uint32_t>(index))
                 : nullptr;
    const std::vector<SoftDecoder*> decoders = world.decoders();
    if (decoders.empty() || static_cast<std::uint32_t>(index) >= decoders.back()->surface_count()) return nullptr;
    return decoders.back()->surface(static_cast<std::uint32_t>(index));
  };
  verifying_decoder verifier(vo);
  video_stream* s = nullptr;
  // Keeps the first reading: once the counter is set, later calls change nothing. It is called
  // after the steps that may trigger the fault, so that the counter is read close to the failing
  // call.
  const auto note_fault = [&] {
    if (result.fault_counter < 0 && world.faults.fired() && s)
      result.fault_counter = stream_private_of(s)->core->state.pic.decode_order_counter;
  };
  // A pass can come in the middle of a push, so looking for the fault here reads the counter
  // before the rest of that push moves it on.
  world.on_pass = [&](const pass_record& pass, SoftSurface& target) {
    note_fault();
    verifier.on_pass(pass, target);
  };
  // Must be made before the manager and the stream, because its constructor records the counts
  // that the final audit compares with.
  const lifetime_auditor auditor(world);
  const bool dxva1 = o.mode == GPU_MODE_DXVA1;
  SoftDeviceManager* manager = o.own_device || dxva1 ? nullptr : new SoftDeviceManager(world, 0);

  s = open_v264uz_Video_stream();
  std::mutex held_mutex;
  std::multiset<const SoftSurface*> held;  // hand-outs not returned
  world.surface_in_use = [&](const SoftSurface& surface) {
    {
      // The lock covers the host's own set, which a returned hand-out may change from another
      // thread. It is dropped before the stream's picture stores are searched.
      std::lock_guard<std::mutex> hold(held_mutex);
      if (held.count(&surface)) return true;
    }
    return surface.picture >= 0 && picture_kept(s, static_cast<std::uint32_t>(surface.picture));
  };

  s->control(s, 0, CTRL_RESET, nullptr, 0);
  s->control(s, static_cast<std::int32_t>(o.options_word), CTRL_SET_OPTIONS, nullptr, 0);
  s->control(s, 0, CTRL_CONFIGURE, nullptr, 0);
  s->control(s, 0, CTRL_RESET_PARSE_ONLY, nullptr, 0);

  // A fixed seed gives the same piece sizes on each run, so a failure with random pieces can be
  // repeated.
  std::mt19937 rng(o.seed);
  std::uniform_int_distribution<std::uint32_t> random_piece(1, 8192);
  std::size_t pos = 0, pushes = 0;
  const auto push_piece = [&]() -> std::int32_t {
    if (o.before_push) o.before_push(s, pushes);
    ++pushes;
    const std::size_t want = o.piece ? o.piece : random_piece(rng);
    std::size_t n = std::min(want, data.size() - pos);
    // Cuts the piece so that the position lands exactly on the end of the start code, which the
    // main loop tests for equality. With reset_at 1000 and pieces of 4096, the first push has 1003
    // bytes.
    if (o.reset_at && pos < o.reset_at + 3 && pos + n > o.reset_at + 3) n = o.reset_at + 3 - pos;
    const std::int32_t used = s->push_bytes(s, data.data() + pos, static_cast<std::uint32_t>(n));
    // The stream may take fewer bytes than offered, so the position moves by the answer. A
    // negative answer moves nothing and the same bytes are offered again.
    pos += static_cast<std::size_t>(used > 0 ? used : 0);
    note_fault();
    return used;
  };
  // Until the sequence header is known (or the stream has ended).
  for (int idle = 0; pos < data.size() && idle < 1000;) {
    const std::int32_t used = push_piece();
    const std::int32_t status = s->control(s, 0, CTRL_GET_STATUS, nullptr, 0);
    if (status != -1 && (status & STREAM_STATUS_HEADER)) break;
    // A thousand pushes in a row without progress end the loop, so a stuck stream cannot hang the
    // test.
    idle = used > 0 ? 0 : idle + 1;
  }
  gpu_setup_request request{manager, o.requested_surfaces};
  if (dxva1) {
    const auto [w, h] = coded_size(ref);
    // The accelerator gets the full number of surfaces whatever the host asks for, so the request
    // can be smaller than what exists.
    request.surface_count = o.requested_surfaces ? o.requested_surfaces : gpu_max_surfaces;
    accelerator = new SoftAccelerator(world, w, h, gpu_max_surfaces);
    request.host_interface = static_cast<hw::IAMVideoAccelerator*>(accelerator);
  }
  result.set_up_answer = s->control(s, o.mode, CTRL_SET_HW_ACCELERATION, &request, sizeof request);
  note_fault();
  // Fixed by the first set-up. The answers of later set-ups are recorded apart and do not change
  // which checks take() applies.
  result.hardware_path = result.set_up_answer == 0;
  s->control(s, 0, CTRL_CONFIGURE, nullptr, 0);

  // Takes at most one output and answers whether there was one. The main loop counts that as
  // progress even when the push used no bytes.
  const auto take = [&] {
    const std::int32_t status = s->control(s, 0, CTRL_GET_STATUS, nullptr, 0);
    // Parse-only mode also raises a picture event as each picture starts;
    // only output pictures carry a surface.
    if (status == -1 || !(status & STREAM_STATUS_PICTURE)) return false;
    if (result.hardware_path && !(status & STREAM_STATUS_OUTPUT)) return false;
    note_fault();
    // Read before the hand-out and again when the record is made, so a fault that fires during
    // this output's own calls also marks it.
    const bool after_fault = world.faults.fired();
    const int index = result.outputs++;
    const reference_output* want =
        static_cast<std::size_t>(index) < ref.outputs.size() ? &ref.outputs[static_cast<std::size_t>(index)] : nullptr;
    // An output beyond the end of the reference run has nothing to match and is bad from the
    // start.
    bool bad = want == nullptr;
    void* word = nullptr;
    const std::int32_t answer = s->control(s, o.surface_value, CTRL_GET_HW_SURFACE, &word, sizeof word);
    if (result.hardware_path) {
      if (answer != 0 || word == nullptr) {
        ++result.missing_surfaces;
        bad = true;
      } else {
        auto* slot = static_cast<gpu_picture_slot*>(word);
        const SoftSurface* surface = static_cast<const SoftSurface*>(slot->surface);
        if (dxva1) {
          // The accelerator's surface at the index the record names; the
          // record carries no Direct3D surface.
          const bool named = slot->surface == nullptr && slot->surface_index >= 0 &&
                             static_cast<std::uint32_t>(slot->surface_index) < accelerator->surface_count();
          surface = named ? accelerator->surface(static_cast<std::uint32_t>(slot->surface_index)) : nullptr;
        }
        const gpu_decoder* d = stream_gpu_decoder(s);
        const gpu_surface_pool* targets = d ? &d->render_target_pool : nullptr;
        // An index alone cannot tell the pools apart, since both count from 0. The surface at that
        // index of the render target pool must also be the one handed out.
        const bool render_target = targets && surface && slot->surface_index >= 0 &&
                                   static_cast<std::uint32_t>(slot->surface_index) < targets->count &&
                                   targets->surfaces[slot->surface_index] == slot->surface;
        if (render_target) {
          ++result.processed;
          if (!processed_as_expected(s, *d, *surface, want)) {
            ++result.processed_mismatches;
            bad = true;
          }
        } else if (want && (surface == nullptr || !surface_holds(*surface, *want))) {
          ++result.surface_mismatches;
          bad = true;
        }
        {
          std::lock_guard<std::mutex> hold(held_mutex);
          held.insert(surface);
        }
        // Slot and surface are captured by value because a kept hand-out outlives this call of
        // take(). The set and its mutex are captured by reference, so the call must be made before
        // the run returns.
        const auto returned = [&held_mutex, &held, slot, surface] {
          {
            std::lock_guard<std::mutex> hold(held_mutex);
            // Erasing through the iterator removes one entry. If a surface is handed out twice at
            // once, it stays in use until both are returned.
            auto it = held.find(surface);
            if (it != held.end()) held.erase(it);
          }
          // Comes after the host's mark is gone: the release may let the decoder write to the
          // surface again, and the checker would then report a surface still in use.
          slot->release(slot);
        };
        if (o.keep) {
          o.keep(returned);
        } else {
          returned();
        }
      }
    } else if (answer != -1) {
      bad = true;
    }
    if (o.fetch_frames && want && dxva1 && result.hardware_path) {
      // DXVA1 surfaces cannot be mapped: the fetch writes nothing.
      if (!fetch_leaves_frame_unwritten(s, *want)) {
        ++result.frame_mismatches;
        bad = true;
      }
    } else if (o.fetch_frames && want) {
      const std::vector<std::uint8_t> yv12 = fetch_planar_frame(s, VL_FOURCC('Y', 'V', '1', '2'), want->width, want->height);
      const std::vector<std::uint8_t> i420 = fetch_planar_frame(s, VL_FOURCC('I', '4', '2', '0'), want->width, want->height);
      if (yv12.size() != want->frame_bytes || i420.size() != want->frame_bytes ||
          digest_bytes(yv12.data(), yv12.size()) != want->yv12 || digest_bytes(i420.data(), i420.size()) != want->i420) {
        ++result.frame_mismatches;
        bad = true;
      }
    }
    note_fault();
    if (bad) result.bad_outputs.push_back(index);
    // A fault during this picture's own hand-out or fetch counts as before it.
    result.records.push_back({want ? want->picture_key : ~0u, bad, after_fault || world.faults.fired()});
    return true;
  };
  std::pair<std::int32_t, std::int32_t> set_up_size = sequence_size(s);
  const auto required_surfaces = [&] {
    std::int32_t n = 0;
    s->control(s, 0, CTRL_GET_REQUIRED_PICTURE_BUFFERS, &n, sizeof n);
    return n > 0 ? static_cast<std::uint32_t>(n) : 0u;
  };
  const auto new_sequence_header = [&](std::int32_t status) {
    // A header repeating the same size still counts when it needs more surfaces: after a set-up
    // with 8, a sequence needing 10 goes on to the code below.
    if (o.on_new_sequence == host_options::new_sequence::ignore || status == -1 ||
        !(status & STREAM_STATUS_HEADER) ||
        (sequence_size(s) == set_up_size && required_surfaces() <= request.surface_count))
      return false;
    if (o.on_new_sequence == host_options::new_sequence::drain_and_set_up) {
      // A null push answers 1 while there is more to drain, and each is followed by take() so that
      // every picture of the old sequence leaves before its decoder is replaced.
      for (int guard = 0; guard < 100000 && s->push_bytes(s, nullptr, 0) == 1; ++guard) take();
      // The drain ended the stream, with the start code the header event
      // stopped after.
      static const std::uint8_t start_code[] = {0, 0, 1};
      // Steps back over the start code so that it is pushed again: a position of 503 becomes 500
      // if bytes 500 to 502 are 0, 0, 1.
      if (pos >= 3 && std::equal(start_code, start_code + 3, data.begin() + static_cast<std::ptrdiff_t>(pos - 3)))
        pos -= 3;
    }
    // A DXVA1 set-up takes the count as it is: the host asks for what the
    // new sequence needs.
    request.surface_count = std::max(request.surface_count, required_surfaces());
    result.later_set_up_answers.push_back(
        s->control(s, o.mode, CTRL_SET_HW_ACCELERATION, &request, sizeof request));
    s->control(s, 0, CTRL_CONFIGURE, nullptr, 0);
    set_up_size = sequence_size(s);
    note_fault();
    return true;
  };
  bool reset_done = o.reset_at == 0;
  for (int idle = 0; pos < data.size() && idle < 1000;) {
    const std::int32_t used = push_piece();
    // Read before take(), so the header check sees the status as the push left it.
    const std::int32_t status = s->control(s, 0, CTRL_GET_STATUS, nullptr, 0);
    const bool event = take();
    new_sequence_header(status);
    idle = used > 0 || event ? 0 : idle + 1;
    // The flag lets this happen once. After the position goes back from 1003 to 1000 the next
    // piece is cut at 1003 again, and without the flag the stream would be reset for ever.
    if (!reset_done && pos == o.reset_at + 3) {
      s->control(s, 0, o.reset_message, nullptr, 0);
      // Kept hand-outs legitimately hold uses at this point, so the pools are checked only when
      // each hand-out was returned at once.
      if (const gpu_decoder* d = stream_gpu_decoder(s); d && !o.keep)
        for (const std::string& f : lifetime_auditor::pools_at_stop(*d))
          result.leftovers.push_back("after the message: " + f);
      s->control(s, 0, CTRL_CONFIGURE, nullptr, 0);
      pos = o.reset_at;
      reset_done = true;
    }
  }
  for (int guard = 0; guard < 100000 && s->push_bytes(s, nullptr, 0) == 1; ++guard) {
    note_fault();
    take();
  }

  if (o.before_stop) o.before_stop();
  s->stop(s);
  // Between stop and close: the decoder is reached through the stream, which is gone after close.
  if (const gpu_decoder* d = stream_gpu_decoder(s))
    for (const std::string& f : lifetime_auditor::pools_at_stop(*d)) result.leftovers.push_back("at stop: " + f);
  {
    std::lock_guard<std::mutex> hold(held_mutex);
    if (!held.empty()) result.leftovers.push_back("the host still holds " + std::to_string(held.size()) + " surfaces");
  }
  s->close(s);
  // Both callbacks refer to locals of this function and to the closed stream, while the world
  // lives on with the caller.
  world.surface_in_use = nullptr;
  world.on_pass = nullptr;
  if (manager) {
    // One reference is the host's own from creation. A higher count means the library kept one
    // past close.
    if (manager->ref_count() != 1)
      result.leftovers.push_back("the host's manager has " + std::to_string(manager->ref_count()) + " references");
    if (manager->open_handles() != 0) result.leftovers.push_back("device handles left open");
    manager->Release();
  }
  if (accelerator) {
    if (accelerator->ref_count() != 1)
      result.leftovers.push_back("the host's accelerator has " + std::to_string(accelerator->ref_count()) +
                                 " references");
    accelerator->Release();
  }
  // Comes after the host's own releases, because called without a list of held objects the audit
  // expects no live object at all.
  for (const std::string& f : auditor.after_close()) result.leftovers.push_back(f);
  result.findings = verifier.findings();
  result.device_findings = world.findings();
  return result;
}

}  // namespace vl::test::softgpu
