/*
 * Sine samples pass through the libvorbis analysis state into blocks, then packets, then Ogg pages
 * written to the file. If encoder setup fails, the encoding is skipped but the cleanup still runs,
 * and an empty file is left behind.
 */
#pragma once
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <string>

// Writes `seconds` of a quiet stereo tone as Ogg Vorbis at `rate`; false when encoding fails.
inline bool WriteOgg(const std::string& file, float seconds, int rate = 44100) {
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return false;
  vorbis_info vi;
  vorbis_info_init(&vi);
  bool ok = vorbis_encode_init_vbr(&vi, 2, rate, 0.1f) == 0;
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  ogg_stream_state os;
  ogg_page og;
  ogg_packet op;
  if (ok) {
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_init(&os, 1);
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    // Flushing ends the header pages here, since Vorbis audio has to start on a fresh page.
    while (ogg_stream_flush(&os, &og)) {
      std::fwrite(og.header, 1, og.header_len, out);
      std::fwrite(og.body, 1, og.body_len, out);
    }
    const long total = std::lround(seconds * rate);
    long done = 0;
    bool eos = false;
    while (!eos) {
      // For 0.05 s at 44100 Hz, total is 2205: chunks of 1024, 1024 and 157, then n is 0.
      const long n = std::min(1024L, total - done);
      if (n > 0) {
        float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
        // Counting from done keeps the wave continuous across chunks.
        for (long i = 0; i < n; ++i) buf[0][i] = buf[1][i] = 0.1f * std::sin((done + i) * 0.05f);
        done += n;
        vorbis_analysis_wrote(&vd, static_cast<int>(n));
      } else {
        // Zero samples tells the encoder the input has ended, so it marks its last packet.
        vorbis_analysis_wrote(&vd, 0);
      }
      while (vorbis_analysis_blockout(&vd, &vb) == 1) {
        vorbis_analysis(&vb, nullptr);
        vorbis_bitrate_addblock(&vb);
        while (vorbis_bitrate_flushpacket(&vd, &op)) {
          ogg_stream_packetin(&os, &op);
          while (!eos && ogg_stream_pageout(&os, &og)) {
            std::fwrite(og.header, 1, og.header_len, out);
            std::fwrite(og.body, 1, og.body_len, out);
            eos = ogg_page_eos(&og) != 0;
          }
        }
      }
      // Forces out pages still held back, then ends the loop even if none carried the end mark.
      if (n <= 0 && !eos) {
        while (ogg_stream_flush(&os, &og)) {
          std::fwrite(og.header, 1, og.header_len, out);
          std::fwrite(og.body, 1, og.body_len, out);
          eos = eos || ogg_page_eos(&og) != 0;
        }
        eos = true;
      }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
  }
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  // fclose comes first so the file is closed even when ok is false.
  return std::fclose(out) == 0 && ok;
}
