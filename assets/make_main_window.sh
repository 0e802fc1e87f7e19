#!/usr/bin/env bash
# Draws the pictures of the main window with ImageMagick:
#   main_background.bmp   620 x 540, 24-bit; RGB 255,0,255 marks what lies outside the window
#   button_*.png          picture buttons, 32-bit, normal and hot picture of each
#   about_logo.png        48 x 48 picture of the about box
#   vandra.ico            program and tray icon, 16, 32 and 48 pixels
#   preview/main_window_preview.png   the window put together, for looking at only
#   preview/buttons_sheet.png         every button picture enlarged, for looking at only
# The background, the buttons and the about picture are drawn again for 150 %
# and 200 % displays (names ending _150 and _200; the larger backgrounds are
# 24-bit PNG): drawn at that size, the text at that size, never enlarged from
# the 100 % picture. Each size is the 100 % one scaled and rounded as the
# program rounds (half up), so that a picture fits its control exactly.
# Everything is drawn here; the output is the same on every run.
set -euo pipefail
cd "$(dirname "$0")"

font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Palette, the same greens as the splash picture.
dark='#14302a'
mid='#2f5d50'
light='#e9f5de'
accent='#a9cf94'
rim='#c9e6b4'
leaf='#7fbf6a'

# 32-bit PNG without time stamps, so that a second run gives the same bytes.
write_png() {  # write_png <input> <output>
    convert "$1" -strip -define png:exclude-chunk=date,time PNG32:"$2"
}

# ---------------------------------------------------------------------------
# The scale being drawn, in percent, and the file name ending of its pictures.
scale=100
suffix=
# sc <length>: a whole length at 100 %, at the scale, rounded half up.
sc() { echo $(( ($1 * scale * 2 + 100) / 200 )); }
# fx <number>: a length or size at 100 %, times the scale, unrounded.
fx() { awk -v v="$1" -v s="$scale" 'BEGIN { printf "%g", v * s / 100 }'; }
# cc <coordinate>: a drawing coordinate (ImageMagick's: pixel centres at whole
# numbers) at 100 %, at the scale, so that pixel edges scale alike.
cc() { awk -v v="$1" -v s="$scale" 'BEGIN { printf "%g", (v + 0.5) * s / 100 - 0.5 }'; }
# frect <x0> <y0> <x1> <y1>: a filled rectangle of the pixels x0..x1, y0..y1 at
# 100 %, covering the same pixels at the scale as the program's controls do.
frect() {
    echo "rectangle $(sc $1),$(sc $2) $(( $(sc $(( $3 + 1 ))) - 1 )),$(( $(sc $(( $4 + 1 ))) - 1 ))"
}
# affine <factor>: an MVG prefix that draws coordinates of a picture made for
# 100 % on a canvas <factor> times as large; nothing at 100 %, where the
# drawing stays exactly as it always was.
affine() {
    if (( scale == 100 )); then echo ""; else echo "affine $1,0,0,$1,0,0 "; fi
}
# ratio <a> <b>: a / b as a decimal.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6g", a / b }'; }

# ---------------------------------------------------------------------------
# Logo: rounded green tile with 玄 on it. Drawn at 4 times the size, then
# reduced, so the edges are smooth. logo <size> <out> [<size at 100 %>]: the
# size at 100 % chooses the look, which small sizes adapt for legibility.
logo() {
    local s=$1 out=$2 big=$(( $1 * 4 )) look=${3:-$1}
    local r=$(( big * 22 / 100 )) b=$(( big / 24 + 1 )) pt
    # small sizes: bolder, brighter glyph and a thinner rim, so it stays legible
    local ink="$light" bold=0
    if (( look <= 16 )); then pt=$(( big * 72 / 100 )); b=3; ink=white; bold=1.5
    elif (( look <= 24 )); then pt=$(( big * 68 / 100 )); ink=white; bold=$(ratio "$s" "$look")
    else pt=$(( big * 64 / 100 )); fi
    convert -size ${big}x${big} xc:none \
        \( -size ${big}x${big} gradient:'#4f8f78-#173a31' \
           \( -size ${big}x${big} xc:none -fill white -draw "roundrectangle 0,0 $((big-1)),$((big-1)) $r,$r" \) \
           -alpha off -compose CopyOpacity -composite \) -compose over -composite \
        -fill none -stroke "$rim" -strokewidth $b \
        -draw "roundrectangle $((b/2)),$((b/2)) $((big-1-b/2)),$((big-1-b/2)) $((r-b/2)),$((r-b/2))" \
        -fill "$ink" -stroke "$ink" -strokewidth $bold -font "$font" -pointsize $pt -gravity center -annotate +0+$(( big / 40 )) '玄' \
        -filter Box -resize ${s}x${s} "$out"
}

# ---------------------------------------------------------------------------
# Toolbar buttons: 31 x 31 at 100 %, drawn on a canvas 4 times the picture's
# size in the units of the 124 x 124 canvas of 100 % ($A scales them).
tool=31
tool_px() { sc $tool; }
tool_canvas() { echo $(( $(tool_px) * 4 )); }

# Round-cornered plate of a toolbar button.
# plate31 <kind> <out>; kind: normal | hot | disabled
plate31() {
    local c; c=$(tool_canvas)
    case $1 in
    normal)   convert -size ${c}x${c} xc:none -fill 'rgba(233,245,222,0.06)' -stroke 'rgba(169,207,148,0.30)' -strokewidth 4 \
                  -draw "${A}roundrectangle 2,2 121,121 26,26" "$2" ;;
    disabled) convert -size ${c}x${c} xc:none "$2" ;;
    hot)      convert -size ${c}x${c} xc:none \
                  \( -size ${c}x${c} gradient:'#67a98c-#2c6652' \
                     \( -size ${c}x${c} xc:none -fill white -draw "${A}roundrectangle 0,0 123,123 28,28" \) \
                     -alpha off -compose CopyOpacity -composite \) -compose over -composite \
                  -fill none -stroke "$rim" -strokewidth 4 -draw "${A}roundrectangle 2,2 121,121 26,26" "$2" ;;
    esac
}

# Glyphs of the toolbar buttons; white on transparent, coloured afterwards.
# glyph <name> <out>
glyph() {
    local g=$work/g_$1.png c; c=$(tool_canvas)
    case $1 in
    login)
        convert -size ${c}x${c} xc:none -fill white \
            -draw "${A}circle 62,44 62,26" \
            -draw "${A}path 'M 30,98 C 30,62 94,62 94,98 Z'" "$g" ;;
    upload|download)
        # a cloud with the arrow cut out of it
        local arrow
        if [[ $1 == upload ]]; then
            arrow="polygon 42,70 62,48 82,70 70,70 70,88 54,88 54,70"
        else
            arrow="polygon 42,66 62,88 82,66 70,66 70,48 54,48 54,66"
        fi
        convert -size ${c}x${c} xc:none -fill white \
            -draw "${A}circle 40,70 40,52" -draw "${A}circle 64,56 64,30" -draw "${A}circle 88,72 88,56" \
            -draw "${A}roundrectangle 20,64 106,94 15,15" \
            \( -size ${c}x${c} xc:none -fill white -draw "${A}$arrow" \) \
            -compose DstOut -composite "$g" ;;
    plugins)
        convert -size ${c}x${c} xc:none -fill white \
            -draw "${A}roundrectangle 28,28 56,56 7,7" -draw "${A}roundrectangle 68,28 96,56 7,7" \
            -draw "${A}roundrectangle 28,68 56,96 7,7" \
            -draw "${A}roundrectangle 78,68 86,96 3,3" -draw "${A}roundrectangle 68,78 96,86 3,3" "$g" ;;
    log)
        convert -size ${c}x${c} xc:none -fill none -stroke white -strokewidth 7 \
            -draw "${A}stroke-linejoin round path 'M 36,26 L 72,26 L 90,44 L 90,98 L 36,98 Z'" \
            -draw "${A}stroke-linejoin round path 'M 70,26 L 70,46 L 90,46'" \
            -strokewidth 6 -draw "${A}stroke-linecap round line 48,60 78,60 line 48,72 78,72 line 48,84 66,84" "$g" ;;
    voice)
        convert -size ${c}x${c} xc:none -fill none -stroke white -strokewidth 7 \
            -draw "${A}stroke-linecap round path 'M 34,70 C 34,22 90,22 90,70'" \
            -stroke none -fill white \
            -draw "${A}roundrectangle 26,62 44,94 7,7" -draw "${A}roundrectangle 80,62 98,94 7,7" \
            -fill none -stroke white -strokewidth 5 -draw "${A}stroke-linecap round path 'M 88,94 C 88,104 80,106 68,106'" \
            -stroke none -fill white -draw "${A}roundrectangle 56,101 70,111 5,5" "$g" ;;
    site)
        convert -size ${c}x${c} xc:none -fill none -stroke white -strokewidth 6 \
            -draw "${A}circle 62,62 62,30" -draw "${A}ellipse 62,62 13,32 0,360" \
            -strokewidth 5 -draw "${A}line 32,62 92,62" \
            -draw "${A}line 38,47 86,47" -draw "${A}line 38,77 86,77" "$g" ;;
    database)
        convert -size ${c}x${c} xc:none -fill none -stroke white -strokewidth 6 \
            -draw "${A}ellipse 62,36 26,10 0,360" \
            -draw "${A}line 36,36 36,88" -draw "${A}line 88,36 88,88" \
            -draw "${A}ellipse 62,53 26,10 0,180" -draw "${A}ellipse 62,70 26,10 0,180" -draw "${A}ellipse 62,88 26,10 0,180" "$g" ;;
    esac
    cp "$g" "$2"
}

# Colour a white glyph: tint <in> <colour> <out>
tint() { convert "$1" -fill "$2" -colorize 100 "$3"; }

# toolbar_button <glyph> <file stem>; also: disabled picture when asked
toolbar_button() {
    local name=$1 stem=$2 with_disabled=${3:-}
    local px; px=$(tool_px)
    local A k; k=$(ratio "$px" $tool); A=$(affine "$k")
    glyph "$name" "$work/glyph.png"
    plate31 normal "$work/pn.png"
    plate31 hot "$work/ph.png"
    tint "$work/glyph.png" '#d3e9c6' "$work/gn.png"
    tint "$work/glyph.png" '#ffffff' "$work/gh.png"
    convert "$work/pn.png" "$work/gn.png" -compose over -composite -filter Box -resize ${px}x${px} "$work/n.png"
    # hot: a soft dark shadow under the glyph lifts it off the lit plate
    convert "$work/ph.png" \( "$work/glyph.png" -fill '#0d251f' -colorize 100 -channel A -evaluate multiply 0.45 +channel -blur 0x$(fx 3) -geometry +0+$(sc 3) \) \
        -compose over -composite "$work/gh.png" -compose over -composite -filter Box -resize ${px}x${px} "$work/h.png"
    if [[ $name == login ]]; then
        # the hot picture is also the resting picture while logged in (the
        # button swaps its pictures), so it carries the green "online" dot
        convert "$work/h.png" -fill "$leaf" -stroke '#143a30' -strokewidth 1 -draw "${A}circle 24,24 24,19" "$work/h.png"
    fi
    write_png "$work/n.png" "button_${stem}_normal${suffix}.png"
    write_png "$work/h.png" "button_${stem}_hot${suffix}.png"
    if [[ -n $with_disabled ]]; then
        tint "$work/glyph.png" '#6e8f84' "$work/gd.png"
        convert "$work/gd.png" -channel A -evaluate multiply 0.75 +channel -filter Box -resize ${px}x${px} "$work/d.png"
        write_png "$work/d.png" "button_${stem}_disabled${suffix}.png"
    fi
}

# ---------------------------------------------------------------------------
# Wide buttons with their caption in the picture, 76 x 26 at 100 %, drawn at 4
# times the size; the caption is written at the picture's own size.
# wide_button <stem> <caption> <icon> <style: plain | accent>
wide_button() {
    local stem=$1 caption=$2 icon=$3 style=$4
    local w h; w=$(sc 76); h=$(sc 26)
    local cw=$(( w * 4 )) ch=$(( h * 4 ))
    local A; A=$(affine "$(ratio "$w" 76)")
    local icon_draw
    case $icon in
    bolt) icon_draw="polygon 60,14 34,56 52,56 44,90 74,44 56,44 66,14" ;;
    play) icon_draw="polygon 40,26 40,78 80,52" ;;
    square) icon_draw="roundrectangle 34,30 70,66 4,4" ;;
    esac
    local kind
    for kind in normal hot; do
        local top bottom border text icon_fill shade
        if [[ $style == accent ]]; then
            if [[ $kind == normal ]]; then top='#8fca78'; bottom='#5f9e4d'; border='#c9e6b4'; text='#0f2620'; icon_fill='#0f2620'
            else top='#a9dc92'; bottom='#74b45f'; border='#eef8e6'; text='#0a1d18'; icon_fill='#0a1d18'; fi
            shade='rgba(255,255,255,0.25)'
        else
            if [[ $kind == normal ]]; then top='#3f7a66'; bottom='#25503f'; border='#6fa88f'; text="$light"; icon_fill="$accent"
            else top='#5a9c80'; bottom='#33705b'; border="$rim"; text='#ffffff'; icon_fill='#ffffff'; fi
            shade='rgba(255,255,255,0.12)'
        fi
        convert -size ${cw}x${ch} xc:none \
            \( -size ${cw}x${ch} gradient:"$top-$bottom" \
               \( -size ${cw}x${ch} xc:none -fill white -draw "${A}roundrectangle 0,0 303,103 22,22" \) \
               -alpha off -compose CopyOpacity -composite \) -compose over -composite \
            -fill "$shade" -draw "${A}roundrectangle 6,6 297,48 18,18" \
            -fill none -stroke "$border" -strokewidth 4 -draw "${A}roundrectangle 2,2 301,101 20,20" \
            -stroke none -fill "$icon_fill" -draw "${A}$icon_draw" \
            -filter Box -resize ${w}x${h} \
            -fill "$text" -font "$font" -pointsize $(fx 12) -gravity west -annotate +$(sc 23)+0 "$caption" \
            "$work/w.png"
        write_png "$work/w.png" "button_${stem}_${kind}${suffix}.png"
    done
}

# ---------------------------------------------------------------------------
# Minimise and close, 19 x 19 at 100 % (drawn at 4 times the size).
caption_button() {
    local stem=$1 what=$2 hotfill=$3
    local px; px=$(sc 19)
    local c=$(( px * 4 ))
    local A; A=$(affine "$(ratio "$px" 19)")
    local mark
    case $what in
    min)   mark="line 25,50 51,50" ;;
    close) mark="line 26,26 50,50 line 50,26 26,50" ;;
    esac
    convert -size ${c}x${c} xc:none -fill none -stroke "$accent" -strokewidth 6 -draw "${A}stroke-linecap round $mark" \
        -filter Box -resize ${px}x${px} "$work/c.png"
    write_png "$work/c.png" "button_${stem}_normal${suffix}.png"
    convert -size ${c}x${c} xc:none -fill "$hotfill" -stroke 'rgba(255,255,255,0.35)' -strokewidth 3 \
        -draw "${A}roundrectangle 2,2 73,73 14,14" \
        -fill none -stroke white -strokewidth 6 -draw "${A}stroke-linecap round $mark" \
        -filter Box -resize ${px}x${px} "$work/c.png"
    write_png "$work/c.png" "button_${stem}_hot${suffix}.png"
}

# ---------------------------------------------------------------------------
# The window background. Built opaque first; the outline is then cut with a
# hard-edged mask, outside which every pixel is RGB 255,0,255 and inside
# which no pixel is. The areas the controls cover (the browser pane, the slot
# of the progress strip) are filled at the controls' own scaled places.
background() {
    local w h; w=$(sc 620); h=$(sc 540)
    local out=main_background.bmp
    if (( scale != 100 )); then out=main_background${suffix}.png; fi
    logo $(sc 22) "$work/logo22.png" 22
    # panel: soft light fill and a faint rim
    local panel="fill rgba(233,245,222,0.05) stroke rgba(169,207,148,0.22) stroke-width $(fx 1)"
    convert -size ${w}x${h} gradient:"$mid-$dark" \
        -fill 'rgba(8,24,20,0.55)' -draw "$(frect 0 0 619 36)" \
        -fill none -stroke 'rgba(201,230,180,0.28)' -strokewidth $(fx 1) -draw "line $(cc 2),$(cc 37.5) $(cc 617),$(cc 37.5)" \
        -stroke none -fill 'rgba(255,255,255,0.035)' -draw "$(frect 0 38 619 66)" \
        "$work/logo22.png" -geometry +$(sc 32)+$(sc 10) -compose over -composite \
        -draw "$panel roundrectangle $(cc 16.5),$(cc 66.5) $(cc 603.5),$(cc 124.5) $(fx 8),$(fx 8)" \
        -draw "$panel roundrectangle $(cc 16.5),$(cc 461.5) $(cc 603.5),$(cc 514.5) $(fx 8),$(fx 8)" \
        -stroke none -fill 'rgba(169,207,148,0.16)' -font "$font" -pointsize $(fx 22) -gravity northeast -annotate +$(sc 30)+$(sc 83) '玄枢匣' \
        -gravity northwest \
        -stroke none -fill '#0c221d' -draw "$(frect 23 126 595 458)" \
        -fill none -stroke 'rgba(201,230,180,0.35)' -draw "rectangle $(cc 23.5),$(cc 126.5) $(cc 595.5),$(cc 458.5)" \
        -stroke '#07150f' -draw "rectangle $(cc 26.5),$(cc 129.5) $(cc 592.5),$(cc 455.5)" \
        -stroke none -fill '#f3f8ef' -draw "$(frect 27 130 591 454)" \
        -fill '#0c221d' -draw "$(frect 112 470 395 497)" \
        -fill none -stroke '#07150f' -draw "line $(cc 112.5),$(cc 470.5) $(cc 395.5),$(cc 470.5)" -draw "line $(cc 112.5),$(cc 470.5) $(cc 112.5),$(cc 497.5)" \
        -stroke 'rgba(201,230,180,0.40)' -draw "line $(cc 113.5),$(cc 497.5) $(cc 395.5),$(cc 497.5)" -draw "line $(cc 395.5),$(cc 471.5) $(cc 395.5),$(cc 497.5)" \
        -stroke none -fill 'rgba(169,207,148,0.50)' -font "$font" -pointsize $(fx 11) -gravity southeast \
        -annotate +$(sc 24)+$(sc 7) '剑侠情缘网络版叁 插件助手' \
        -gravity northwest -fill none -stroke '#0a1c18' -strokewidth $(fx 2) -draw "roundrectangle $(cc 1),$(cc 1) $(cc 618),$(cc 538) $(fx 14),$(fx 14)" \
        -stroke 'rgba(201,230,180,0.30)' -strokewidth $(fx 1) -draw "roundrectangle $(cc 2.5),$(cc 2.5) $(cc 616.5),$(cc 536.5) $(fx 12),$(fx 12)" \
        -alpha off "$work/body.png"
    # hard-edged outline: no blended pixels along the cut
    convert -size ${w}x${h} xc:black +antialias -fill white \
        -draw "roundrectangle 0,0 $(( w - 1 )),$(( h - 1 )) $(fx 14),$(fx 14)" "$work/mask.png"
    if (( scale == 100 )); then
        convert -size ${w}x${h} xc:'#ff00ff' "$work/body.png" "$work/mask.png" -composite \
            -alpha off -type TrueColor -define bmp:format=bmp3 BMP3:"$out"
    else
        # Larger sizes as PNG: a BMP of 200 % alone would weigh 4 MB.
        convert -size ${w}x${h} xc:'#ff00ff' "$work/body.png" "$work/mask.png" -composite \
            -alpha off -type TrueColor -strip -define png:exclude-chunk=date,time PNG24:"$out"
    fi
    # check: the magenta pixels are exactly the pixels outside the outline
    convert "$out" -fill black +opaque '#ff00ff' -fill white -opaque '#ff00ff' "$work/cut.png"
    convert "$work/mask.png" -negate "$work/outside.png"
    local diff
    diff=$(compare -metric AE "$work/cut.png" "$work/outside.png" null: 2>&1 || true)
    if [[ $diff != 0 ]]; then
        echo "$out: $diff pixels differ from the outline" >&2
        exit 1
    fi
}

# ---------------------------------------------------------------------------
# Preview of the whole window on a neutral desktop, with stand-ins for the
# labels and the native controls, to judge placing and look.
preview() {
    mkdir -p preview
    local f="$font" t="$light"
    # picture buttons in their normal look: file x y
    local placed=(
        "button_minimise_normal.png 540 10" "button_close_normal.png 566 10"
        "button_login_normal.png 44 70" "button_upload_normal.png 110 70" "button_download_normal.png 170 70"
        "button_plugins_normal.png 238 70" "button_log_normal.png 301 70" "button_zeph_normal.png 366 70"
        "button_pluginsite_normal.png 423 70" "button_database_normal.png 480 70"
        "button_quick_normal.png 31 471" "button_launch_normal.png 401 471"
    )
    local p
    convert -size 660x580 xc:'#7b8a93' \
        \( main_background.bmp -transparent '#ff00ff' \
           $(for p in "${placed[@]}"; do set -- $p; printf '%s -geometry +%s+%s -composite ' "$1" "$2" "$3"; done) \
           -font "$f" -pointsize 12 -fill "$t" \
           -annotate +62+26 '玄枢匣 2.41 - 未登录' \
           -annotate +32+56 '文件(F)' -annotate +93+56 '设置(S)' -annotate +155+56 '帮助(H)' \
           -annotate +37+117 '用户登录' -annotate +100+117 '上传配置' -annotate +161+117 '下载配置' \
           -annotate +229+117 '插件管理' -annotate +293+117 '更新日志' -annotate +362+117 'Zeph语音' \
           -annotate +414+117 '  插件站' -annotate +479+117 '数据库' \
           -fill '#dfe9da' -draw 'rectangle 27,130 591,170' -fill '#2f5d50' -pointsize 16 -annotate +44+157 '工具首页' \
           -pointsize 12 -fill '#5c6b63' -annotate +44+200 '（嵌入的网页）' \
           -fill '#1c3d34' -draw 'rectangle 114,472 393,495' -fill "$t" -annotate +214+488 '准备就绪' \
           -fill white -stroke '#7a7a7a' -draw 'rectangle 487,466 586,485' -stroke none -fill black -annotate +492+480 '金山正式版' \
           -fill '#e8e8e8' -draw 'polygon 572,474 580,474 576,479' -fill '#555555' -draw 'polygon 572,474 580,474 576,479' \
           -fill white -stroke '#7a7a7a' -draw 'rectangle 484,492 498,506' -stroke none \
           -fill '#d6ead0' -annotate +501+504 '开启寻宝钓鱼助手' \
        \) -geometry +20+20 -compose over -composite \
        "$work/p.png"
    write_png "$work/p.png" preview/main_window_preview.png

    # every button picture, three times enlarged: normal, hot, disabled rows
    local row kind b f
    for kind in normal hot disabled; do
        row=()
        for b in minimise close login upload download plugins log zeph pluginsite database quick launch; do
            f=button_${b}_${kind}.png
            if [[ -f $f ]]; then row+=( "(" "$f" -background "$mid" -gravity center -extent 84x35 ")" )
            else row+=( "(" -size 84x35 xc:"$mid" ")" ); fi
        done
        convert "${row[@]}" +append "$work/row_$kind.png"
    done
    convert "$work/row_normal.png" "$work/row_hot.png" "$work/row_disabled.png" -append -scale 300% "$work/sheet.png"
    write_png "$work/sheet.png" preview/buttons_sheet.png
}

# ---------------------------------------------------------------------------
# Every picture of one scale. draw_scale <percent>
draw_scale() {
    scale=$1
    suffix=
    if (( scale != 100 )); then suffix=_$scale; fi
    caption_button minimise min '#3d7464'
    caption_button close close '#c8463c'
    toolbar_button login login
    toolbar_button upload upload with-disabled
    toolbar_button download download with-disabled
    toolbar_button plugins plugins
    toolbar_button log log
    toolbar_button voice zeph
    toolbar_button site pluginsite
    toolbar_button database database
    wide_button quick '快速更新' bolt plain
    wide_button stop '停止' square plain
    wide_button launch '启动游戏' play accent
    logo $(sc 48) "$work/about.png" 48
    write_png "$work/about.png" about_logo${suffix}.png
    background
}

draw_scale 150
draw_scale 200
draw_scale 100

# The icon and the previews: 100 % only (the system picks among the icon's sizes).
logo 16 "$work/i16.png"; logo 32 "$work/i32.png"; logo 48 "$work/i48.png"
convert "$work/i16.png" "$work/i32.png" "$work/i48.png" -strip vandra.ico

preview
