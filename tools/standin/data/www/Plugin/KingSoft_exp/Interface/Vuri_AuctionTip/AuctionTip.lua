-- 拍卖行助手 v1.33
-- 由发布脚本生成，请勿手工修改
AuctionTip = AuctionTip or {}
AuctionTip.szDataPath = "interface\\Vuri_AuctionTip\\Data\\"
function AuctionTip.OnFrameCreate()
	this:RegisterEvent("AUCTION_LOOKUP")
end
