# The recipe of every generated picture and sound (the functions are in CMakeLists.txt).
# Colours: INK for kana and dark text; each coloured button's label is white with an outline in
# that button's darker shade, so it reads at a glance on a phone.
set(INK "#3A3352")
set(WHITE "#FFFFFF")
set(RAINBOW "#FF6FA5,#FF9F3A,#4CC267,#3AA9EE,#9E72EE")

foreach(name card-h card-k button-0 button-1 button-2 button-3 button-4 button-5
             pill-mode-0 pill-mode-1 pill-mode-2 pill-mode-3 pill-start pill-privacy pill-contact
             pill-howto pill-back pill-top pill-share label-time label-best que-label que-badge stamp
             newrec logo-back title-0 title-1 title-2 title-3 title-4
             howto-1-base howto-1-top howto-2-base howto-2-top howto-3 icon-base icon-top)
  moji_base(${name})
endforeach()

# Question cards, answer buttons and voices for every kana. A thin outline in the ink colour
# makes the font's strokes bolder, which small readers find easier.
foreach(k RANGE 45)
  math(EXPR colour "${k} % 6")
  moji_pic(TextH/${k} --image @card-h --kana H ${k} --size 196 --fill ${INK} --stroke ${INK} 4 --at 150 146)
  moji_pic(TextK/${k} --image @card-k --kana K ${k} --size 196 --fill ${INK} --stroke ${INK} 4 --at 150 146)
  moji_pic(BtnH/${k} --image @button-${colour} --kana H ${k} --size 84 --fill ${INK} --stroke ${INK} 2 --at 65 63)
  moji_pic(BtnK/${k} --image @button-${colour} --kana K ${k} --size 84 --fill ${INK} --stroke ${INK} 2 --at 65 63)
  moji_voice(${k})
endforeach()

# Covers: one theme per stage layout. They, the time digits and the backgrounds are drawn enlarged
# (covers and digits by their objects' scale, backgrounds to fill the tallest phone), so they carry
# three pixels per design pixel.
set(MOJI_SCALE 3)
foreach(i RANGE 4)
  moji_svg(Stage0/${i} leaf-${i}.svg)
  moji_svg(Stage1/${i} cloud-${i}.svg)
  moji_svg(Stage2/${i} flower-${i}.svg)
  moji_svg(Stage3/${i} fruit-${i}.svg)
  moji_svg(Stage4/${i} star-${i}.svg)
endforeach()
set(MOJI_SCALE ${MOJI_ART_SCALE})

set(title_text はっぱ くも おはな くだもの ほし)
set(title_line "#3DA34E" "#2990CF" "#DE558A" "#E07A16" "#8257D4")
foreach(i RANGE 4)
  list(GET title_text ${i} text)
  list(GET title_line ${i} line)
  moji_pic(Title/${i} --image @title-${i} --text ${text} --size 40 --fill ${WHITE} --stroke ${line} 5
           --spacing 4 --max-width 148 --at 150 32)
endforeach()

# Digits for the time rows and the remaining-question badges.
set(MOJI_SCALE 3)
foreach(d RANGE 9)
  moji_pic(Num/${d} --canvas 40 56 --text ${d} --size 52 --fill "#FF8A3D" --stroke "#FF8A3D" 1
           --stroke ${INK} 4 --at 20 28)
endforeach()
set(MOJI_SCALE ${MOJI_ART_SCALE})
foreach(n RANGE 10)
  moji_pic(Que/${n} --image @que-badge --text ${n} --size 36 --fill ${INK} --stroke ${INK} 1
           --max-width 38 --at 35 34)
endforeach()
moji_pic(Que5 --image @que-label --text 5もん --size 34 --fill ${WHITE} --stroke "#2990CF" 5 --at 70 27)
moji_pic(Que10 --image @que-label --text 10もん --size 34 --fill ${WHITE} --stroke "#2990CF" 5
         --max-width 116 --at 70 27)

# Marks over the field.
moji_svg(Mark/Correct mark-correct.svg)
moji_svg(Mark/Wrong mark-wrong.svg)
# The rocking "?" is the middle of a beach ball, so its swing reads as a ball rolling to and fro.
moji_pic(Mark/Hatena --image @hatena --text ? --size 28 --fill "#FF8A3D" --stroke "#FF8A3D" 2 --at 35 35)
moji_pic(Mark/NewRec --image @newrec --text しんきろく！ --size 30 --fill ${WHITE} --stroke "#B8323A" 5
         --max-width 160 --at 110 36)

# Screen furniture.
moji_pic(Ui/Logo --image @logo-back --text もじめくり --size 104 --fill ${RAINBOW} --stroke ${WHITE} 10
         --shadow 0 6 "#3A335255" --spacing 2 --max-width 460 --at 260 78)
set(mode_script ひらがな ひらがな カタカナ カタカナ)
set(mode_count 5もん 10もん 5もん 10もん)
set(mode_line "#DE558A" "#E07A16" "#2990CF" "#3DA34E")
foreach(i RANGE 3)
  list(GET mode_script ${i} script)
  list(GET mode_count ${i} count)
  list(GET mode_line ${i} line)
  moji_pic(Ui/BtnMode${i} --image @pill-mode-${i}
           --text ${script} --size 40 --fill ${WHITE} --stroke ${line} 5 --max-width 200 --at 130 34
           --text ${count} --size 32 --fill ${WHITE} --stroke ${line} 5 --at 130 74)
endforeach()
moji_pic(Ui/BtnStart --image @pill-start --text スタート --size 46 --fill ${WHITE} --stroke "#3DA34E" 5
         --max-width 190 --at 182 50)
moji_pic(Ui/BtnPrivacy --image @pill-privacy --text プライバシー --size 30 --fill ${INK} --stroke ${INK} 1
         --max-width 186 --at 110 37)
moji_pic(Ui/BtnContact --image @pill-contact --text おといあわせ --size 30 --fill ${INK} --stroke ${INK} 1
         --max-width 186 --at 110 37)
moji_svg(Ui/BtnSound btn-sound.svg)
moji_svg(Ui/SoundOff sound-off.svg)
moji_pic(Ui/BtnHowto --image @pill-howto --text ? --size 44 --fill "#A67CF0" --stroke "#A67CF0" 2 --at 48 45
         --text あそびかた --size 32 --fill ${WHITE} --stroke "#8257D4" 5 --max-width 130 --at 144 46)
moji_pic(Ui/BtnBack --image @pill-back --text もどる --size 30 --fill ${WHITE} --stroke "#2990CF" 5
         --max-width 80 --at 100 40)
moji_pic(Ui/BtnTop --image @pill-top --text タイトルへ --size 32 --fill ${WHITE} --stroke "#E07A16" 5
         --max-width 140 --at 156 46)
moji_pic(Ui/BtnShare --image @pill-share --text シェア --size 38 --fill ${WHITE} --stroke "#3DA34E" 5
         --max-width 104 --at 136 46)
moji_pic(Ui/Loading --canvas 360 60 --text よみこみちゅう… --size 38 --fill ${INK} --stroke ${WHITE} 5
         --max-width 340 --at 180 30)
moji_pic(Ui/LabelTime --image @label-time --text じかん --size 30 --fill ${WHITE} --stroke "#2990CF" 5 --at 75 26)
moji_pic(Ui/LabelBest --image @label-best --text ベスト --size 30 --fill ${WHITE} --stroke "#E07A16" 5 --at 75 26)
moji_pic(Ui/LabelSec --canvas 150 56 --text びょう --size 34 --fill ${INK} --stroke ${WHITE} 5 --at 75 28)
moji_pic(Ui/ShareStamp --image @stamp --text もじめくり --size 32 --fill ${RAINBOW} --stroke ${WHITE} 2
         --max-width 124 --at 100 30)

set(MOJI_SCALE 3)
foreach(name Title Howto Game Result)
  string(TOLOWER ${name} lower)
  moji_svg(Bg/${name} bg-${lower}.svg)
endforeach()
# The first screen carries the logo in its own picture, so that the logo fades out with it.
moji_pic(Bg/Loading --image @bg-loading --image @logo-back 60 360 --text もじめくり --size 104 --fill ${RAINBOW}
         --stroke ${WHITE} 10 --shadow 0 6 "#3A335255" --spacing 2 --max-width 460 --at 320 438)
set(MOJI_SCALE ${MOJI_ART_SCALE})
moji_svg(Deco/Cloud deco-cloud.svg)
moji_svg(Deco/Bubble deco-bubble.svg)
moji_svg(Deco/Flower deco-flower.svg)

# How-to steps: the kana go between a base and a top layer, so fingers and leaves lie over them.
moji_pic(Howto/1 --image @howto-1-base --kana H 0 --size 100 --fill ${INK} --stroke ${INK} 2 --at 172 132
         --image @howto-1-top --text 1 --size 34 --fill ${WHITE} --stroke "#DE558A" 4 --at 40 38)
moji_pic(Howto/2 --image @howto-2-base --kana H 0 --size 76 --fill ${INK} --stroke ${INK} 2 --at 100 138
         --kana H 0 --size 34 --fill ${INK} --stroke ${INK} 1 --at 240 86
         --kana H 1 --size 34 --fill ${INK} --stroke ${INK} 1 --at 312 86
         --kana H 2 --size 34 --fill ${INK} --stroke ${INK} 1 --at 384 86
         --kana H 3 --size 34 --fill ${INK} --stroke ${INK} 1 --at 456 86
         --image @howto-2-top --text 2 --size 34 --fill ${WHITE} --stroke "#E07A16" 4 --at 40 38)
moji_pic(Howto/3 --image @howto-3 --text 3 --size 34 --fill ${WHITE} --stroke "#3DA34E" 4 --at 40 38)

# Over the loading screen's background while a phone is held landscape before the game begins.
moji_svg(Ui/TurnPhone turn-phone.svg)

moji_svg(Panel/Notice panel-notice.svg)
moji_svg(Panel/Button panel-button.svg)
moji_svg(Panel/WebTitle panel-webtitle.svg)
moji_svg(Panel/Close panel-close.svg)

# The window and launcher icon is used at its own size.
set(MOJI_SCALE 1)
moji_pic(Icon/App --image @icon-base --kana H 0 --size 230 --fill "#F2568E" --stroke "#F2568E" 5 --at 256 250
         --image @icon-top)
set(MOJI_SCALE ${MOJI_ART_SCALE})

# Sounds: the synthesiser's own recipes (tools/assetgen/Synth.cpp).
moji_synth(Sound/Bgm bgm)
moji_synth(Sound/Correct correct)
moji_synth(Sound/Wrong wrong)
moji_synth(Sound/Fanfare fanfare)
moji_synth(Sound/Tap tap)

# Mode buttons a child picks without reading: the script's first kana large on a badge, the
# label, and one dot per question (the badge and the dots are in the art). One per row of the
# mode table; the label's two words go on two lines.
set(mode_table ${CMAKE_SOURCE_DIR}/game/play/Modes.hpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${mode_table})
set(mode_row_form "^ *\\{Script::(Hiragana|Katakana), [0-9]+, \"([^ \"]+) ([^\"]+)\", \"([^\"]+)\", \"(#[0-9A-Fa-f]+)\"\\},")
file(STRINGS ${mode_table} mode_rows REGEX "${mode_row_form}" ENCODING UTF-8)
list(LENGTH mode_rows mode_count)
if(mode_count EQUAL 0)
  message(FATAL_ERROR "No mode rows found in ${mode_table}")
endif()
set(i 0)
foreach(row IN LISTS mode_rows)
  string(REGEX MATCH "${mode_row_form}" row "${row}")
  if(CMAKE_MATCH_1 STREQUAL "Hiragana")
    set(kana H)
  else()
    set(kana K)
  endif()
  set(script ${CMAKE_MATCH_2})
  set(count ${CMAKE_MATCH_3})
  set(art ${CMAKE_MATCH_4})
  set(line ${CMAKE_MATCH_5})
  moji_base(mode-button-${i})
  moji_pic(${art} --image @mode-button-${i}
           --kana ${kana} 0 --size 62 --fill ${INK} --stroke ${INK} 2 --at 50 49
           --text ${script} --size 34 --fill ${WHITE} --stroke ${line} 5 --max-width 196 --at 206 30
           --text ${count} --size 26 --fill ${WHITE} --stroke ${line} 4 --max-width 84 --at 132 72)
  math(EXPR i "${i} + 1")
endforeach()

# Notice panels taller than the common one, each drawn at the size it is shown.
moji_svg(Panel/NoticeNews panel-notice-news.svg)
moji_svg(Panel/NoticeTall panel-notice-tall.svg)

# The result screen's celebration: confetti pieces and a bouncing star, drawn enlarged by their
# objects' scale like the covers.
set(MOJI_SCALE 3)
foreach(i RANGE 4)
  moji_svg(Deco/Confetti${i} confetti-${i}.svg)
endforeach()
moji_svg(Deco/Star deco-star.svg)
set(MOJI_SCALE ${MOJI_ART_SCALE})

# Said when the how-to screen opens, one sentence per picture: drag the leaves off, tap the same
# letter, be quick. The commas give a small child time between the words.
moji_narration(Sound/Howto "ゆびで、はっぱを、どかしてね。おなじ、もじの、ボタンを、タッチしてね。はやく、できるかな？")
