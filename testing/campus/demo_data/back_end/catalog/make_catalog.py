#!/usr/bin/env python3
"""Writes the demo campus catalog (catalog.json) and its photo table (photos.json).

Photo ids are the SHA-256 of the full-size scene pictures in scenes/ (drawn for this repository), so run
this again after changing a picture. Entry positions come from ../campus_map/campus.geojson. Copy the
folder to sandbox/data/back_end/catalog afterwards (the sandbox serves the same catalog).
"""
import hashlib
import json
import pathlib

here = pathlib.Path(__file__).resolve().parent
scenes = sorted(p.stem for p in (here / "scenes").glob("*.jpg") if not p.stem.endswith("-thumb"))
photo_ids = {name: hashlib.sha256((here / "scenes" / f"{name}.jpg").read_bytes()).hexdigest() for name in scenes}
points = {f["properties"]["landmark_id"]: f["geometry"]["coordinates"]
          for f in json.loads((here.parent / "campus_map" / "campus.geojson").read_text())["features"]
          if f["properties"].get("kind") == "landmark"}

def texts(zh, en, hant=None):
    return {"zh-Hans": zh, "zh-Hant": hant or zh, "en": en}

def photo(scene, focus=(0.5, 0.55)):
    return {"id": photo_ids[scene], "source": "ZOTA 校园摄影社", "author": "演示数据", "license": "CC BY 4.0",
            "focus_x": focus[0], "focus_y": focus[1]}

categories = [
    {"id": "food-and-shops", "names": texts("餐饮", "Dining", "餐飲")},
    {"id": "canteens", "parent_id": "food-and-shops", "names": texts("食堂", "Canteens", "食堂")},
    {"id": "cafes", "parent_id": "food-and-shops", "names": texts("咖啡与夜宵", "Cafés and late bites", "咖啡與宵夜")},
    {"id": "campus-buildings", "names": texts("教学楼", "Teaching buildings", "教學樓")},
    {"id": "club-fair", "names": texts("社团与活动", "Clubs and events", "社團與活動")},
    {"id": "off-campus", "names": texts("校外周边", "Around campus", "校外周邊")},
    {"id": "study", "names": texts("学习空间", "Study spaces", "學習空間")},
    {"id": "shops", "names": texts("商店与服务", "Shops and services", "商店與服務")},
    {"id": "sports", "names": texts("运动场馆", "Sports grounds", "運動場館")},
]

# id, category, scene, Chinese name, English name, place (zh, en), opening hours (zh, en) or None, tags
rows = [
    ("central-library", "study", "library", "中心图书馆", "Central Library", ("中心路 1 号", "1 Central Road"), ("8:00–22:30", "8:00–22:30"), ["自习", "借阅"]),
    ("north-library", "study", "library", "北区图书分馆", "North Branch Library", ("北环路图书楼", "North Ring Road"), ("8:00–22:00", "8:00–22:00"), ["安静"]),
    ("law-library", "study", "library", "法学图书室", "Law Reading Room", ("法学楼二层", "Law Building, 2F"), ("9:00–21:00", "9:00–21:00"), []),
    ("science-reading-room", "study", "teaching", "理科阅览室", "Science Reading Room", ("实验楼一层", "Lab Building, 1F"), None, []),
    ("north-canteen", "canteens", "canteen", "北区食堂", "North Canteen", ("北区生活区", "North residence area"), ("6:30–21:00", "6:30–21:00"), ["实惠", "早餐"]),
    ("south-canteen", "canteens", "canteen", "南区食堂", "South Canteen", ("南区生活区", "South residence area"), ("6:30–20:30", "6:30–20:30"), ["面食"]),
    ("east-canteen", "canteens", "canteen", "东区食堂", "East Canteen", ("东区体育馆旁", "Next to the East Gym"), ("10:30–20:00", "10:30–20:00"), []),
    ("west-canteen", "canteens", "canteen", "西区食堂", "West Canteen", ("艺术中心北侧", "North of the Art Center"), ("6:30–20:00", "6:30–20:00"), []),
    ("halal-canteen", "canteens", "canteen", "清真餐厅", "Halal Dining Hall", ("南区食堂二层", "South Canteen, 2F"), ("10:30–19:30", "10:30–19:30"), ["清真"]),
    ("lakeside-cafe", "cafes", "shop", "湖畔咖啡", "Lakeside Café", ("湖滨路 8 号", "8 Lakeside Road"), ("9:00–22:00", "9:00–22:00"), ["咖啡"]),
    ("library-cafe", "cafes", "shop", "书香咖啡角", "Library Café Corner", ("中心图书馆一层", "Central Library, 1F"), ("8:00–21:00", "8:00–21:00"), []),
    ("night-kitchen", "cafes", "canteen", "夜宵小厨", "Night Kitchen", ("东区宿舍楼下", "East dormitories"), ("20:00–0:30", "20:00–0:30"), ["夜宵"]),
    ("campus-supermarket", "shops", "shop", "校园超市", "Campus Supermarket", ("学生活动中心一层", "Student Center, 1F"), ("7:30–23:00", "7:30–23:00"), []),
    ("bookstore", "shops", "shop", "校园书店", "Campus Bookstore", ("中心路 3 号", "3 Central Road"), ("9:00–20:00", "9:00–20:00"), []),
    ("print-shop", "shops", "shop", "文印中心", "Print Center", ("第二教学楼旁", "Beside Teaching Building 2"), ("8:00–21:00", "8:00–21:00"), ["打印"]),
    ("stationery-corner", "shops", "shop", "文具角", "Stationery Corner", ("南区超市内", "Inside the south market"), None, []),
    ("fruit-stand", "shops", "shop", "水果店", "Fruit Stand", ("北区宿舍门口", "North dormitory gate"), ("9:00–22:30", "9:00–22:30"), []),
    ("post-office", "shops", "street", "校园邮局", "Campus Post Office", ("北环路 12 号", "12 North Ring Road"), ("8:30–17:30", "8:30–17:30"), []),
    ("bike-repair", "shops", "street", "自行车维修点", "Bike Repair", ("东门内侧", "Inside the east gate"), ("8:00–18:00", "8:00–18:00"), []),
    ("teaching-building-1", "campus-buildings", "teaching", "第一教学楼", "Teaching Building 1", ("中心路西侧", "West of Central Road"), None, []),
    ("teaching-building-2", "campus-buildings", "teaching", "第二教学楼", "Teaching Building 2", ("中心路东侧", "East of Central Road"), None, []),
    ("teaching-building-3", "campus-buildings", "teaching", "第三教学楼", "Teaching Building 3", ("北环路南侧", "South of North Ring Road"), None, []),
    ("lab-building", "campus-buildings", "teaching", "实验楼", "Laboratory Building", ("东湖北岸", "North shore of East Lake"), None, []),
    ("art-center", "campus-buildings", "library", "艺术中心", "Art Center", ("西区", "West campus"), ("9:00–21:00", "9:00–21:00"), []),
    ("lecture-hall", "campus-buildings", "teaching", "学术报告厅", "Lecture Hall", ("图书馆北侧", "North of the library"), None, []),
    ("east-gym", "sports", "sports", "东区体育馆", "East Gymnasium", ("东区", "East campus"), ("7:00–22:00", "7:00–22:00"), ["羽毛球"]),
    ("track-field", "sports", "sports", "田径场", "Track and Field", ("湖滨路东段", "East Lakeside Road"), ("6:00–22:00", "6:00–22:00"), []),
    ("swimming-pool", "sports", "sports", "游泳馆", "Swimming Pool", ("东区体育馆北侧", "North of the East Gym"), ("12:00–21:00", "12:00–21:00"), []),
    ("tennis-courts", "sports", "sports", "网球场", "Tennis Courts", ("东门内", "Inside the east gate"), None, []),
    ("basketball-courts", "sports", "sports", "篮球场", "Basketball Courts", ("北区宿舍东侧", "East of the north dormitories"), None, []),
    ("club-fair", "club-fair", "fair", "百团大战", "Club Fair", ("中心草坪", "Central Lawn"), ("每学期开学第二周", "Second week of each term"), ["社团"]),
    ("student-center", "club-fair", "fair", "学生活动中心", "Student Center", ("湖滨路 2 号", "2 Lakeside Road"), ("8:00–22:00", "8:00–22:00"), []),
    ("music-hall", "club-fair", "library", "音乐厅", "Music Hall", ("艺术中心北侧", "North of the Art Center"), None, []),
    ("career-center", "club-fair", "teaching", "就业指导中心", "Career Center", ("行政楼一层", "Administration Building, 1F"), ("9:00–17:00", "9:00–17:00"), []),
    ("lawn-square", "club-fair", "lawn", "中心草坪", "Central Lawn", ("图书馆南侧", "South of the library"), None, ["野餐"]),
    ("south-gate-market", "off-campus", "street", "南门小吃街", "South Gate Food Street", ("南门外", "Outside the south gate"), ("10:00–23:00", "10:00–23:00"), ["小吃"]),
    ("metro-station", "off-campus", "street", "大学城地铁站", "University Town Metro", ("南门外 300 米", "300 m outside the south gate"), None, []),
    ("riverside-noodles", "off-campus", "canteen", "河边面馆", "Riverside Noodles", ("南门外西侧", "West of the south gate"), ("10:30–21:30", "10:30–21:30"), []),
    ("clinic", "off-campus", "street", "校医院", "Campus Clinic", ("西南角", "South-west corner"), ("全天", "Open all day"), []),
    ("dormitory-service", "shops", "street", "宿舍服务中心", "Dormitory Service Center", ("南区宿舍 3 号楼", "South Dormitory 3"), ("8:30–17:30", "8:30–17:30"), []),
]

styles = [
    {"id": "plain", "template": "plain"},
    {"id": "brand-blue", "template": "brand", "foreground": "#FFFFFF", "background": "#2F6FDE", "border": "#2F6FDE"},
    {"id": "flame", "template": "flame", "foreground": "#B4441F", "background": "#FFF1E6", "border": "#F5B38F", "accent": "#FF7A45"},
    {"id": "rank", "template": "rank", "foreground": "#7A5A00", "background": "#FFF7D6", "border": "#F0D27A", "detail_allowed": True},
]
tag_definitions = [
    {"id": "popular", "texts": texts("人气榜", "Popular", "人氣榜")},
    {"id": "late", "texts": texts("营业到深夜", "Open late", "營業到深夜")},
    {"id": "quiet", "texts": texts("安静", "Quiet", "安靜")},
    {"id": "official", "texts": texts("官方", "Official", "官方")},
]

# What students call some places; the hub's search looks at these too.
aliases = {
    "central-library": ["Main Library", "总馆"],
    "north-library": ["北图"],
    "print-shop": ["打印店", "Copy Shop"],
    "lakeside-cafe": ["Coffee"],
    "south-gate-market": ["南门"],
}

landmarks = []
for lid, category, scene, zh, en, place, hours, tags in rows:
    lon, lat = points[lid]
    entry = {
        "id": lid, "category_id": category,
        "names": texts(zh, en), "descriptions": texts(f"{zh}，ZOTA 校园的演示条目。", f"{en}, a demo entry of the ZOTA campus."),
        "locations": texts(place[0], place[1]),
        "photos": [photo(scene), photo("lawn", (0.4, 0.6))] if category in ("study", "club-fair") else [photo(scene)],
        "list_image_ratio": "4:3" if category in ("canteens", "cafes") else "1:1",
        "position": {"longitude": lon, "latitude": lat, "coordinate_system": "GCJ-02"},
        "tags": tags,
    }
    if hours:
        entry["opening_hours"] = texts(hours[0], hours[1])
        entry["icon_row"] = [{"icon": "location", "source": "location"}, {"icon": "clock", "source": "hours"}]
    if category == "canteens":
        entry["tag_slots"] = {"image_top_left": {"tag_id": "popular", "style_id": "rank"},
                              "bottom": [{"tag_id": "late", "style_id": "flame"}]}
        entry["sources"] = [{"id": "logistics", "title": texts("后勤服务中心公告", "Logistics Center notice"),
                             "url": "https://www.zota.edu.cn/logistics/canteens", "checked_on": "2026-09-01"}]
        entry["facts"] = [{"id": "seats", "label": texts("座位数", "Seats"), "value": texts("约 800 个", "About 800"),
                           "period": "2026", "source_ids": ["logistics"]}]
    if category == "study":
        entry["tag_slots"] = {"bottom": [{"tag_id": "quiet", "style_id": "plain"}]}
    if category == "campus-buildings":
        entry["rating_enabled"] = False
    if lid == "club-fair":
        entry["spotlight"] = {"modes": ["activity", "review"], "activity_limit": 2}
        entry["tag_slots"] = {"score_after": {"tag_id": "official", "style_id": "brand-blue"}}
    if lid == "east-gym":
        entry["spotlight"] = {"modes": ["tag"]}
        entry["tag_slots"] = {"score_after": {"tag_id": "popular", "style_id": "flame"}}
    if lid == "central-library":
        # Every kind of credit the photo viewer shows, and a photo that never decodes.
        entry["photos"] = [
            dict(photo("library"), source_url="https://www.zota.edu.cn/library/",
                 note=texts("中心图书馆南立面，2026 年秋。", "The south front of the Central Library, autumn 2026.")),
            {"id": photo_ids["lawn"], "focus_x": 0.4, "focus_y": 0.6},
            {"id": photo_ids["teaching"], "author": "演示数据", "focus_x": 0.5, "focus_y": 0.5},
            dict(photo("fair")),
            {"id": photo_ids["corrupt"], "source": "ZOTA 校园摄影社", "focus_x": 0.5, "focus_y": 0.5},
        ]
    if lid == "north-canteen":
        # A fact that cites two sources.
        entry["sources"].append({"id": "survey", "title": texts("学生会食堂满意度调查", "Student union canteen survey"),
                                 "url": "https://www.zota.edu.cn/union/survey-2026", "checked_on": "2026-10-08"})
        entry["facts"].append({"id": "breakfast", "label": texts("早餐", "Breakfast"),
                               "value": texts("6:30–9:00 供应，约 40 个品种", "6:30–9:00, about 40 dishes"),
                               "period": "2026-09", "source_ids": ["logistics", "survey"]})
    if lid == "library-cafe":
        # An avatar beside the cover, wider than high.
        entry["avatar"] = photo("shop", (0.5, 0.5))
        entry["avatar_ratio"] = "4:3"
    if lid == "music-hall":
        entry["cover"] = None  # photos, but none chosen as the cover
    if lid == "stationery-corner":
        # No photo at all and no place on the map.
        entry["photos"] = []
        del entry["position"]
    if lid == "science-reading-room":
        # Hours that no icon row shows: the page's own hours line.
        entry["opening_hours"] = texts("8:00–22:00（考试周延长至 23:00）", "8:00–22:00 (23:00 in exam weeks)")
    if lid in aliases:
        entry["aliases"] = aliases[lid]
    if lid == "lakeside-cafe":
        entry["tag_slots"] = {"image_bottom_left": {"tag_id": "late", "style_id": "brand-blue"}}
    landmarks.append(entry)

catalog = {
    "schema_version": 1,
    "version": 4,
    "catalog": {
        "default_language": "zh-Hans",
        "title": texts("QX校园生活", "QX Campus Life", "QX校園生活"),
        "header": {"opacity": 0.3, "background": photo("lawn")},
        "styles": styles,
        "tag_definitions": tag_definitions,
        "categories": categories,
        "landmarks": landmarks,
    },
}
(here / "catalog.json").write_text(json.dumps(catalog, ensure_ascii=False, indent=1) + "\n")
(here / "photos.json").write_text(json.dumps({photo_ids[n]: n for n in scenes}, indent=1) + "\n")
print(len(landmarks), "entries,", len(scenes), "photos")
